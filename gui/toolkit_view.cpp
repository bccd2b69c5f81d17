// The GTK face of the toolkit: widgets made and laid out from the toolkit's controls, mirrored
// from the toolkit on every change it reports, and user input turned into the toolkit's user
// actions.
#include "gui/toolkit_view.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

constexpr int kGridSpacing = 6;
// Room above a group's heading and above what follows a group: with the grid's spacing, the
// distance GTK's own tabs keep between their sections.
constexpr int kSectionGap = 12;
// GTK's print dialog marks an option whose choice conflicts with this icon.
constexpr char kConflictIconName[] = "dialog-warning-symbolic";
// The combo box model of a popup: the item's text and the icon that marks a conflicting item.
constexpr int kItemTextColumn = 0;
constexpr int kItemMarkColumn = 1;
constexpr char kPrinterIconName[] = "printer";
constexpr char kOtherIconName[] = "text-x-generic";
constexpr OSType kDeviceIconType = PfFourCC("prnt");

// The model column of the list store that holds a row's item ID.
constexpr int kItemColumn = 0;

// UTF-8 text of a string; empty for null.
std::string MyUTF8(CFStringRef text) {
  if (text == nullptr) return std::string();
  const CFIndex length = CFStringGetLength(text);
  CFIndex used = 0;
  CFStringGetBytes(text, CFRangeMake(0, length), kCFStringEncodingUTF8, '?', false, nullptr, 0,
                   &used);
  std::string utf8(std::size_t(used), '\0');
  CFStringGetBytes(text, CFRangeMake(0, length), kCFStringEncodingUTF8, '?', false,
                   reinterpret_cast<UInt8*>(utf8.data()), used, &used);
  utf8.resize(std::size_t(used));
  return utf8;
}

std::string MyTitle(ControlRef control) {
  CFStringRef title = nullptr;
  if (CopyControlTitleAsCFString(control, &title) != noErr) return std::string();
  std::string utf8 = MyUTF8(title);
  CFRelease(title);
  return utf8;
}

OSType MyKind(ControlRef control) {
  ControlKind kind{};
  GetControlKind(control, &kind);
  return kind.kind;
}

SInt32 MyID(ControlRef control) {
  ControlID id{};
  GetControlID(control, &id);
  return id.id;
}

// The number of characters (code points) in the first units UTF-16 units of text.
int MyCharacters(const std::vector<UniChar>& text, int units) {
  int characters = 0;
  for (int k = 0; k < units && k < int(text.size()); ++k) {
    const bool low = text[std::size_t(k)] >= 0xDC00 && text[std::size_t(k)] <= 0xDFFF;
    if (!(low && k > 0)) ++characters;
  }
  return characters;
}

// A key that the toolkit edits or navigates with: its character code and the modifiers it
// goes with. Home and End move the caret to the start and the end as Command with the arrows
// does in the toolkit's fields, so that the fields' handlers judge them as those arrows.
struct MyNamedKey {
  guint keyval;
  UInt8 charCode;
  UInt32 modifiers;
  // What GTK does after the toolkit had the key: never (the key edits or moves), when no
  // handler took it (Tab, Escape: the dialog's navigation and closing), or always (Return and
  // Enter activate the dialog's default button; a field never takes them as text).
  enum { kNever, kWhenUnhandled, kAlways } passOn;
  bool control;  // Control goes with the key as Command (an arrow takes no Control)
};
constexpr MyNamedKey cstEntryKeys[] = {
    {GDK_KEY_BackSpace, kBackspaceCharCode, 0, MyNamedKey::kNever, true},
    {GDK_KEY_Delete, kDeleteCharCode, 0, MyNamedKey::kNever, true},
    {GDK_KEY_KP_Delete, kDeleteCharCode, 0, MyNamedKey::kNever, true},
    {GDK_KEY_Left, kLeftArrowCharCode, 0, MyNamedKey::kNever, false},
    {GDK_KEY_KP_Left, kLeftArrowCharCode, 0, MyNamedKey::kNever, false},
    {GDK_KEY_Right, kRightArrowCharCode, 0, MyNamedKey::kNever, false},
    {GDK_KEY_KP_Right, kRightArrowCharCode, 0, MyNamedKey::kNever, false},
    {GDK_KEY_Up, kUpArrowCharCode, 0, MyNamedKey::kNever, false},
    {GDK_KEY_KP_Up, kUpArrowCharCode, 0, MyNamedKey::kNever, false},
    {GDK_KEY_Down, kDownArrowCharCode, 0, MyNamedKey::kNever, false},
    {GDK_KEY_KP_Down, kDownArrowCharCode, 0, MyNamedKey::kNever, false},
    {GDK_KEY_Home, kLeftArrowCharCode, cmdKey, MyNamedKey::kNever, false},
    {GDK_KEY_KP_Home, kLeftArrowCharCode, cmdKey, MyNamedKey::kNever, false},
    {GDK_KEY_End, kRightArrowCharCode, cmdKey, MyNamedKey::kNever, false},
    {GDK_KEY_KP_End, kRightArrowCharCode, cmdKey, MyNamedKey::kNever, false},
    {GDK_KEY_Page_Up, kPageUpCharCode, 0, MyNamedKey::kNever, true},
    {GDK_KEY_Page_Down, kPageDownCharCode, 0, MyNamedKey::kNever, true},
    {GDK_KEY_Tab, kTabCharCode, 0, MyNamedKey::kWhenUnhandled, true},
    {GDK_KEY_ISO_Left_Tab, kTabCharCode, shiftKey, MyNamedKey::kWhenUnhandled, true},
    {GDK_KEY_Return, kReturnCharCode, 0, MyNamedKey::kAlways, true},
    {GDK_KEY_KP_Enter, kEnterCharCode, 0, MyNamedKey::kAlways, true},
    {GDK_KEY_Escape, kEscapeCharCode, 0, MyNamedKey::kWhenUnhandled, true},
};

const MyNamedKey* MyFindKey(guint keyval) {
  for (const MyNamedKey& key : cstEntryKeys)
    if (key.keyval == keyval) return &key;
  return nullptr;
}

// The controls that parent embeds, in order. The counter is wider than the count: a full
// parent ends at 0xFFFF, where a 16-bit counter would wrap to 0 and go round for ever.
std::vector<ControlRef> MySubControls(ControlRef parent) {
  std::vector<ControlRef> children;
  UInt16 count = 0;
  CountSubControls(parent, &count);
  for (unsigned k = 1; k <= count; ++k) {
    ControlRef child = nullptr;
    if (GetIndexedSubControl(parent, UInt16(k), &child) == noErr) children.push_back(child);
  }
  return children;
}

// Takes a floating or new widget into the view's ownership.
GtkWidget* MyOwn(GtkWidget* widget) {
  g_object_ref_sink(widget);
  gtk_widget_set_no_show_all(widget, TRUE);
  return widget;
}

// A popup's combo box: each item's text, then a column as wide as the mark of a conflicting
// item whether one is shown or not, so the text keeps clear of the arrow and no item's mark
// widens the box.
GtkWidget* MyNewPopupCombo() {
  GtkWidget* combo = gtk_combo_box_new();
  GtkCellRenderer* text = gtk_cell_renderer_text_new();
  gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), text, TRUE);
  gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(combo), text, "text", kItemTextColumn);
  GtkCellRenderer* mark = gtk_cell_renderer_pixbuf_new();
  g_object_set(mark, "stock-size", GTK_ICON_SIZE_MENU, nullptr);
  int width = 16, height = 16;
  gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &width, &height);
  gtk_cell_renderer_set_fixed_size(mark, width + kGridSpacing, -1);
  gtk_cell_renderer_set_alignment(mark, 1.0f, 0.5f);
  gtk_cell_layout_pack_end(GTK_CELL_LAYOUT(combo), mark, FALSE);
  gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(combo), mark, "icon-name", kItemMarkColumn);
  return combo;
}

// Characters past the Latin script's letters take no mnemonic of ours.
constexpr gunichar kLastLatinMnemonic = 0x0250;

// Lower-case form of a mnemonic key, as GTK compares them.
gunichar MyMnemonicKey(gunichar c) { return g_unichar_tolower(c); }

// Markup of text shown as it stands (no markup of its own).
std::string MyEscaped(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), -1);
  std::string result = escaped;
  g_free(escaped);
  return result;
}

}  // namespace

// One column of a data browser as the tree view shows it.
struct ToolkitBrowserColumn {
  ToolkitWidgets* node;
  DataBrowserPropertyID property;
  DataBrowserPropertyType type;
  int modelColumn;
};

struct ToolkitWidgets {
  ToolkitGtkView* view = nullptr;
  ControlRef control = nullptr;
  OSType kind = 0;
  SInt32 id = 0;
  GtkWidget* main = nullptr;        // owned reference
  GtkWidget* label = nullptr;       // owned reference: a titled popup's label
  GtkWidget* placed = nullptr;      // what the layout attaches: main, or an owned scrolled window
  GtkWidget* labelledBy = nullptr;  // a static text's label that names this control (borrowed)
  // Popups and check boxes: the warning icon beside the control while its choice conflicts
  // (owned), and per item whether choosing it would conflict.
  GtkWidget* conflict = nullptr;
  std::string conflictReason;
  std::vector<bool> itemConflicts;
  // A static text that heads a group of controls, and for the group's controls that heading.
  bool heading = false;
  GtkWidget* groupHeading = nullptr;  // borrowed
  bool afterGroup = false;            // first row after a group: kept apart from it
  // Edit fields. The input method may end its composition before or after it commits the
  // composed text: a composition counts until the key that ended it has been handled.
  GtkIMContext* im = nullptr;  // owned
  bool composing = false;
  bool compositionEnded = false;
  // Data browsers.
  GtkListStore* store = nullptr;  // owned
  std::vector<std::unique_ptr<ToolkitBrowserColumn>> columns;

  ~ToolkitWidgets() {
    if (im != nullptr) {
      gtk_im_context_set_client_window(im, nullptr);
      g_signal_handlers_disconnect_by_data(im, this);
      g_object_unref(im);
    }
    for (GtkWidget* widget : {placed, main, label, conflict}) {
      if (widget == nullptr) continue;
      g_signal_handlers_disconnect_by_data(widget, this);
    }
    if (label != nullptr) {
      gtk_widget_destroy(label);
      g_object_unref(label);
    }
    if (conflict != nullptr) {
      gtk_widget_destroy(conflict);
      g_object_unref(conflict);
    }
    if (placed != nullptr && placed != main) {
      gtk_widget_destroy(placed);
      g_object_unref(placed);
    }
    if (main != nullptr) {
      gtk_widget_destroy(main);
      g_object_unref(main);
    }
    if (store != nullptr) g_object_unref(store);
  }
};

// ---- Construction ----

ToolkitGtkView::ToolkitGtkView(WindowRef window, ControlRef root)
    : ToolkitGtkView(window, root, nullptr) {}

ToolkitGtkView::ToolkitGtkView(WindowRef window, ControlRef root,
                               const std::vector<gunichar>* reserved)
    : window_(window),
      root_(root),
      grid_(MyOwn(gtk_grid_new())) {
  // With mnemonics from the start, each button's label is made once, with its key.
  if (reserved != nullptr) {
    mnemonics_ = true;
    for (gunichar key : *reserved) reservedMnemonics_.insert(MyMnemonicKey(key));
  }
  gtk_grid_set_row_spacing(GTK_GRID(grid_), kGridSpacing);
  gtk_grid_set_column_spacing(GTK_GRID(grid_), kGridSpacing);
  gtk_widget_show(grid_);
  PfAddToolkitObserver(&ToolkitGtkView::vObserve, this, &observer_);
  inLayout_ = true;  // titles without their mnemonics until the layout gives them all out
  for (ControlRef child : MySubControls(root_)) vAdopt(child);
  inLayout_ = false;
  vLayout();
}

ToolkitGtkView::~ToolkitGtkView() {
  if (observer_ != nullptr) PfRemoveToolkitObserver(observer_);
  vDropAll();
  // Detached widgets: those of embedded controls before their containers' grids.
  ++mirroring_;
  while (!detached_.empty()) detached_.pop_back();
  --mirroring_;
  gtk_widget_destroy(grid_);
  g_object_unref(grid_);
}

// ---- Keeping the widgets for another window's controls ----

std::vector<ToolkitGtkView::LayoutShape> ToolkitGtkView::MyLayoutShape(
    ControlRef root, std::vector<ControlRef>* controls) {
  std::vector<LayoutShape> shape;
  std::function<void(ControlRef, int)> walk = [&](ControlRef parent, int depth) {
    for (ControlRef child : MySubControls(parent)) {
      Rect r{};
      GetControlBounds(child, &r);
      const OSType kind = MyKind(child);
      shape.push_back(LayoutShape{depth, MyID(child), kind, r.top, r.left, r.bottom, r.right,
                                  kind == kControlKindPopupButton && !MyTitle(child).empty()});
      controls->push_back(child);
      walk(child, depth + 1);
    }
  };
  if (root != nullptr) walk(root, 0);
  return shape;
}

void ToolkitGtkView::vDetach() {
  if (window_ == nullptr) return;
  std::vector<ControlRef> controls;
  detachedShape_ = MyLayoutShape(root_, &controls);
  if (observer_ != nullptr) PfRemoveToolkitObserver(observer_);
  observer_ = nullptr;
  // Every control has its widgets (each one created or embedded below the root was adopted);
  // one that has none makes the shape unusable.
  detached_.clear();
  for (ControlRef control : controls) {
    auto found = nodes_.find(control);
    if (found == nodes_.end()) {
      detachedShape_.clear();
      break;
    }
    found->second->control = nullptr;
    detached_.push_back(std::move(found->second));
    nodes_.erase(found);
  }
  vDropAll();  // what was left over
  window_ = nullptr;
  root_ = nullptr;
  gtk_widget_hide(grid_);
}

bool ToolkitGtkView::bRebind(WindowRef window, ControlRef root) {
  if (window_ != nullptr || detached_.empty()) return false;
  std::vector<ControlRef> controls;
  if (MyLayoutShape(root, &controls) != detachedShape_) return false;
  window_ = window;
  root_ = root;
  for (std::size_t k = 0; k < controls.size(); ++k) {
    ToolkitWidgets* node = detached_[k].get();
    node->control = controls[k];
    nodes_[controls[k]] = std::move(detached_[k]);
    // A conflict belongs to the pane that had it: the new pane's are shown anew.
    node->itemConflicts.clear();
    if (node->conflict != nullptr) vSetConflict(node->control, "");
  }
  detached_.clear();
  detachedShape_.clear();
  PfAddToolkitObserver(&ToolkitGtkView::vObserve, this, &observer_);
  // Titles first without their mnemonics, which are given once for all.
  inLayout_ = true;
  for (ControlRef control : controls) vMirror(MyNode(control));
  inLayout_ = false;
  vAssignMnemonics();
  gtk_widget_show(grid_);
  return true;
}

GtkWidget* MyNewStatusLine(const char* name) {
  GtkWidget* line = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(line), 0.0f);
  gtk_label_set_line_wrap(GTK_LABEL(line), TRUE);
  gtk_widget_set_name(line, name);
  atk_object_set_role(gtk_widget_get_accessible(line), ATK_ROLE_STATUSBAR);
  return line;
}

std::string ToolkitGtkView::MyWidgetName(SInt32 id) {
  return "control-" + std::to_string(id);
}

std::string ToolkitGtkView::MyLabelName(SInt32 id) {
  return "label-" + std::to_string(id);
}

GtkWidget* ToolkitGtkView::WidgetOf(ControlRef control) const {
  const ToolkitWidgets* node = MyNode(control);
  return node == nullptr ? nullptr : node->main;
}

GtkWidget* ToolkitGtkView::LabelOf(ControlRef control) const {
  const ToolkitWidgets* node = MyNode(control);
  if (node == nullptr) return nullptr;
  return node->label != nullptr ? node->label : node->labelledBy;
}

ToolkitWidgets* ToolkitGtkView::MyNode(ControlRef control) const {
  const auto found = nodes_.find(control);
  return found == nodes_.end() ? nullptr : found->second.get();
}

bool ToolkitGtkView::bBelowRoot(ControlRef control) const {
  if (root_ == nullptr || control == nullptr || control == root_) return false;
  ControlRef parent = nullptr;
  for (ControlRef c = control; GetSuperControl(c, &parent) == noErr; c = parent)
    if (parent == root_) return true;
  return false;
}

// ---- Widgets of one control ----

void ToolkitGtkView::vAdopt(ControlRef control) {
  if (MyNode(control) == nullptr) {
    auto node = std::make_unique<ToolkitWidgets>();
    node->view = this;
    node->control = control;
    node->kind = MyKind(control);
    node->id = MyID(control);
    ToolkitWidgets* n = node.get();
    switch (node->kind) {
      case kControlKindPopupButton:
        // As wide as its longest item, as GTK's own popups are.
        n->main = MyOwn(MyNewPopupCombo());
        n->label = MyOwn(gtk_label_new(""));
        gtk_label_set_xalign(GTK_LABEL(n->label), 0.0f);
        gtk_label_set_mnemonic_widget(GTK_LABEL(n->label), n->main);
        gtk_widget_set_name(n->label, MyLabelName(n->id).c_str());
        g_signal_connect(n->main, "changed", G_CALLBACK(vOnComboChanged), n);
        break;
      case kControlKindCheckBox:
        n->main = MyOwn(gtk_check_button_new());
        gtk_button_set_use_underline(GTK_BUTTON(n->main), TRUE);
        g_signal_connect(n->main, "toggled", G_CALLBACK(vOnToggled), n);
        break;
      case kControlKindPushButton:
        n->main = MyOwn(gtk_button_new());
        gtk_button_set_use_underline(GTK_BUTTON(n->main), TRUE);
        g_signal_connect(n->main, "clicked", G_CALLBACK(vOnClicked), n);
        break;
      case kControlKindStaticText:
        n->main = MyOwn(gtk_label_new(""));
        gtk_label_set_xalign(GTK_LABEL(n->main), 0.0f);
        break;
      case kControlKindEditUnicodeText:
        n->main = MyOwn(gtk_entry_new());
        gtk_widget_set_hexpand(n->main, TRUE);
        gtk_drag_dest_unset(n->main);
        n->im = gtk_im_multicontext_new();
        g_signal_connect(n->main, "key-press-event", G_CALLBACK(bOnEntryKey), n);
        g_signal_connect(n->main, "key-release-event", G_CALLBACK(bOnEntryKeyRelease), n);
        g_signal_connect(n->main, "button-press-event", G_CALLBACK(bOnEntryButton), n);
        g_signal_connect(n->main, "focus-out-event", G_CALLBACK(bOnEntryFocusOut), n);
        g_signal_connect(n->main, "realize", G_CALLBACK(vOnEntryRealize), n);
        g_signal_connect(n->im, "commit", G_CALLBACK(vOnCommit), n);
        g_signal_connect(n->im, "preedit-start", G_CALLBACK(vOnPreeditStart), n);
        g_signal_connect(n->im, "preedit-end", G_CALLBACK(vOnPreeditEnd), n);
        if (gtk_widget_get_realized(n->main)) vOnEntryRealize(n->main, n);
        break;
      case kControlKindDataBrowser: {
        n->main = MyOwn(gtk_tree_view_new());
        n->placed = MyOwn(gtk_scrolled_window_new(nullptr, nullptr));
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(n->placed), GTK_SHADOW_IN);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(n->placed), GTK_POLICY_AUTOMATIC,
                                       GTK_POLICY_AUTOMATIC);
        // As wide as its columns need: no column is cut off at a larger text size.
        gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(n->placed), TRUE);
        gtk_container_add(GTK_CONTAINER(n->placed), n->main);
        gtk_widget_show(n->main);
        gtk_widget_set_hexpand(n->placed, TRUE);
        gtk_widget_set_vexpand(n->placed, TRUE);
        Rect bounds{};
        GetControlBounds(control, &bounds);
        gtk_widget_set_size_request(n->placed, -1, bounds.bottom - bounds.top);
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(n->main));
        gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
        g_signal_connect(selection, "changed", G_CALLBACK(vOnSelectionChanged), n);
        break;
      }
      default:  // user panes and anything else that embeds: a grid of its own
        n->main = MyOwn(gtk_grid_new());
        gtk_grid_set_row_spacing(GTK_GRID(n->main), kGridSpacing);
        gtk_grid_set_column_spacing(GTK_GRID(n->main), kGridSpacing);
        break;
    }
    if (n->kind == kControlKindPopupButton || n->kind == kControlKindCheckBox) {
      // The control and its conflict icon, whose room is kept while it is not shown, so that
      // nothing moves when it comes.
      // The icon itself is set when a conflict first shows: rendering a symbolic icon costs as
      // much as the rest of the control, and most controls never conflict.
      n->conflict = MyOwn(gtk_image_new());
      int width = 16, height = 16;
      gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &width, &height);
      gtk_widget_set_size_request(n->conflict, width, height);
      gtk_widget_show(n->conflict);
      gtk_widget_set_child_visible(n->conflict, FALSE);
      n->placed = MyOwn(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kGridSpacing));
      gtk_widget_set_halign(n->placed, GTK_ALIGN_START);
      gtk_box_pack_start(GTK_BOX(n->placed), n->main, FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(n->placed), n->conflict, FALSE, FALSE, 0);
      gtk_widget_show(n->main);
    }
    if (n->placed == nullptr) n->placed = n->main;
    gtk_widget_set_name(n->main, MyWidgetName(n->id).c_str());
    g_signal_connect(n->main, "focus-in-event", G_CALLBACK(bOnFocusIn), n);
    nodes_[control] = std::move(node);
    vMirror(n);
  }
  for (ControlRef child : MySubControls(control)) vAdopt(child);
}

void ToolkitGtkView::vDrop(ControlRef control) {
  for (ControlRef child : MySubControls(control)) vDrop(child);
  // Relabelled fields lose a label that goes with this control.
  const auto found = nodes_.find(control);
  if (found == nodes_.end()) return;
  vForgetLabel(found->second->main);
  ++mirroring_;
  nodes_.erase(found);
  --mirroring_;
}

void ToolkitGtkView::vForgetLabel(GtkWidget* label) {
  for (auto& [other, node] : nodes_) {
    if (node->labelledBy == label) node->labelledBy = nullptr;
    if (node->groupHeading == label) vSetGroupHeading(node.get(), nullptr);
  }
}

void ToolkitGtkView::vDropAll() {
  ++mirroring_;
  // Containers' grids go after what they hold: destroying a grid first would destroy widgets
  // that their own nodes still hold.
  while (!nodes_.empty()) {
    auto leaf = std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& entry) {
      for (const auto& [other, node] : nodes_) {
        if (node->placed != nullptr && gtk_widget_get_parent(node->placed) == entry.second->main)
          return false;
      }
      return true;
    });
    if (leaf == nodes_.end()) leaf = nodes_.begin();
    vForgetLabel(leaf->second->main);
    nodes_.erase(leaf);
  }
  --mirroring_;
}

void ToolkitGtkView::vGone() {
  if (observer_ != nullptr) PfRemoveToolkitObserver(observer_);
  observer_ = nullptr;
  vDropAll();
  window_ = nullptr;
  root_ = nullptr;
  if (!onGone_) return;
  // The owner may destroy the view: not from inside the signal or notification that led here.
  auto* callback = new std::function<void()>(std::move(onGone_));
  onGone_ = nullptr;
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* call = static_cast<std::function<void()>*>(data);
        (*call)();
        delete call;
        return G_SOURCE_REMOVE;
      },
      callback);
}

// ---- Changes reported by the toolkit ----

void ToolkitGtkView::vObserve(const PfToolkitChangeRecord* change, void* userData) {
  static_cast<ToolkitGtkView*>(userData)->vChanged(*change);
}

void ToolkitGtkView::vChanged(const PfToolkitChangeRecord& change) {
  if (window_ == nullptr) return;
  ToolkitWidgets* node = MyNode(change.control);
  switch (change.change) {
    case kPfChangeWindowCreated:
      return;
    case kPfChangeWindowDisposed:
      if (change.window == window_) vGone();
      return;
    case kPfChangeControlCreated:
    case kPfChangeControlEmbedded:
      if (bBelowRoot(change.control)) {
        vAdopt(change.control);
      } else if (node != nullptr) {
        vDrop(change.control);
      } else {
        return;
      }
      vLayout();
      return;
    case kPfChangeControlDisposed:
      if (change.control == root_) {
        vGone();
      } else if (node != nullptr) {
        vDrop(change.control);
        vLayout();
      }
      return;
    case kPfChangeFocus:
      if (change.window == window_) vMirrorFocus();
      return;
    default:
      break;
  }
  if (node == nullptr) return;
  switch (change.change) {
    case kPfChangeControlValue:
      vMirrorValue(node);
      break;
    case kPfChangeControlTitle:
      vMirrorTitle(node);
      vLayout();  // a popup gaining or losing its title gains or loses its label cell
      break;
    case kPfChangeControlEnabled:
      vMirrorState(node);
      break;
    case kPfChangeControlVisibility:
      vMirrorState(node);
      break;
    case kPfChangeControlBounds:
      vLayout();
      break;
    case kPfChangeMenuItems:
      vMirrorItems(node);
      break;
    case kPfChangeEditText:
    case kPfChangeEditSelection:
      vMirrorEditText(node);
      break;
    case kPfChangeBrowserColumns:
      vMirrorBrowserColumns(node);
      break;
    case kPfChangeBrowserRows:
      vMirrorBrowserRows(node);
      break;
    case kPfChangeBrowserCell:
      vMirrorBrowserCell(node, change.item, change.property);
      break;
    case kPfChangeBrowserSelection:
      vMirrorBrowserSelection(node);
      break;
    default:
      break;
  }
}

// ---- Layout from the controls' bounds ----
//
// Each container is a grid. Its controls fall into rows (controls whose vertical extents
// overlap share a row) and into columns at the distinct left edges of the controls; a control
// spans the columns that start before its right edge, up to the next control of its row. A popup
// with a title is two cells, its label and its box; the boxes of a container share one column
// after all their labels, so that they line up. Every column is at least as wide as in the
// window definition; text wider than that widens it, so nothing is clipped at any text size.

namespace {

struct MyCell {
  GtkWidget* widget;
  SInt32 left;
  SInt32 right;
};

struct MyRow {
  SInt32 top;
  SInt32 bottom;
  std::vector<MyCell> cells;
  std::vector<ToolkitWidgets*> nodes;
};

}  // namespace

void ToolkitGtkView::vLayout() {
  if (inLayout_ || root_ == nullptr) return;
  inLayout_ = true;
  ++mirroring_;
  vLayoutContainer(root_, grid_);
  --mirroring_;
  inLayout_ = false;
  vAssignMnemonics();
}

void ToolkitGtkView::vLayoutContainer(ControlRef container, GtkWidget* grid) {
  // Take everything out; the view's references keep its widgets alive, spacers go.
  GList* children = gtk_container_get_children(GTK_CONTAINER(grid));
  for (GList* c = children; c != nullptr; c = c->next)
    gtk_container_remove(GTK_CONTAINER(grid), GTK_WIDGET(c->data));
  g_list_free(children);

  std::vector<ToolkitWidgets*> kids;
  for (ControlRef child : MySubControls(container)) {
    if (ToolkitWidgets* node = MyNode(child)) kids.push_back(node);
  }
  if (kids.empty()) return;

  auto bounds = [](const ToolkitWidgets* node) {
    Rect r{};
    GetControlBounds(node->control, &r);
    return r;
  };
  auto titled = [](const ToolkitWidgets* node) {
    return node->kind == kControlKindPopupButton && !MyTitle(node->control).empty();
  };
  SInt32 boxEdge = INT_MIN;
  for (const ToolkitWidgets* node : kids)
    if (titled(node)) boxEdge = std::max<SInt32>(boxEdge, bounds(node).left + 1);

  std::vector<ToolkitWidgets*> ordered = kids;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&](const ToolkitWidgets* a, const ToolkitWidgets* b) {
                     const Rect ra = bounds(a), rb = bounds(b);
                     return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
                   });
  std::vector<MyRow> rows;
  for (ToolkitWidgets* node : ordered) {
    const Rect r = bounds(node);
    if (rows.empty() || r.top >= rows.back().bottom) rows.push_back(MyRow{r.top, r.bottom, {}, {}});
    MyRow& row = rows.back();
    row.bottom = std::max<SInt32>(row.bottom, r.bottom);
    row.nodes.push_back(node);
    if (titled(node)) {
      row.cells.push_back(MyCell{node->label, r.left, boxEdge});
      row.cells.push_back(MyCell{node->placed, boxEdge, std::max<SInt32>(r.right, boxEdge + 1)});
    } else {
      row.cells.push_back(MyCell{node->placed, r.left, r.right});
    }
  }

  std::vector<SInt32> edges;
  SInt32 rightmost = INT_MIN;
  for (MyRow& row : rows) {
    std::stable_sort(row.cells.begin(), row.cells.end(),
                     [](const MyCell& a, const MyCell& b) { return a.left < b.left; });
    for (const MyCell& cell : row.cells) {
      edges.push_back(cell.left);
      rightmost = std::max(rightmost, cell.right);
    }
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  auto columnOf = [&](SInt32 left) {
    return int(std::lower_bound(edges.begin(), edges.end(), left) - edges.begin());
  };

  // Row 0 holds the spacers that give each column its width from the window definition; the
  // popup boxes' column takes its width from the boxes.
  for (std::size_t k = 0; k < edges.size(); ++k) {
    if (edges[k] == boxEdge) continue;
    const SInt32 next = k + 1 < edges.size() ? edges[k + 1] : rightmost;
    if (next <= edges[k]) continue;
    GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // The grid's spacing lies between the columns.
    const SInt32 width = next - edges[k] - (k + 1 < edges.size() ? kGridSpacing : 0);
    gtk_widget_set_size_request(spacer, std::max<SInt32>(width, 0), 0);
    gtk_grid_attach(GTK_GRID(grid), spacer, int(k), 0, 1, 1);
    gtk_widget_show(spacer);
  }

  // A static text alone in its row, over rows that are indented further, heads a group: shown
  // in bold above the group's rows, as GTK's own tabs head their sections, and labelling each
  // control of the group for assistive technology. groupEnd[r] is the last row of the group
  // that row r heads, or -1.
  const int lastColumn = int(edges.size()) - 1;
  std::vector<int> groupEnd(rows.size(), -1);
  for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
    if (rows[r].nodes.size() != 1 || rows[r].nodes[0]->kind != kControlKindStaticText) continue;
    std::size_t end = r;
    while (end + 1 < rows.size() && rows[end + 1].cells.front().left > rows[r].cells.front().left)
      ++end;
    if (end == r) continue;
    groupEnd[r] = int(end);
  }

  GtkWidget* heading = nullptr;
  int headingEnd = -1;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const MyRow& row = rows[r];
    const bool heads = groupEnd[r] >= 0;
    const bool afterGroup = r > 0 && int(r) == headingEnd + 1 && !heads;
    if (int(r) > headingEnd) heading = nullptr;
    for (ToolkitWidgets* node : row.nodes) {
      const bool wasHeading = node->heading;
      node->heading = heads;
      if (wasHeading != heads) vMirrorTitle(node);
      vSetGroupHeading(node, heads ? nullptr : heading);
    }
    if (heads) {
      heading = row.nodes.front()->main;
      headingEnd = groupEnd[r];
    }
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      const MyCell& cell = row.cells[c];
      const int first = columnOf(cell.left);
      const int limit = c + 1 < row.cells.size() ? columnOf(row.cells[c + 1].left) - 1 : lastColumn;
      int last = first;
      while (last + 1 <= limit && edges[std::size_t(last + 1)] < cell.right) ++last;
      // A control that moved between containers may still sit in its old grid.
      if (GtkWidget* parent = gtk_widget_get_parent(cell.widget))
        gtk_container_remove(GTK_CONTAINER(parent), cell.widget);
      gtk_widget_set_margin_top(cell.widget, (heads && r > 0) || afterGroup ? kSectionGap : 0);
      gtk_widget_set_margin_end(cell.widget, 0);
      gtk_widget_set_margin_bottom(cell.widget, 0);
      gtk_grid_attach(GTK_GRID(grid), cell.widget, first, int(r) + 1,
                      heads ? lastColumn - first + 1 : last - first + 1, 1);
    }
    // A static text just before a field or an untitled popup of its row is that control's label.
    for (std::size_t k = 0; k + 1 < row.nodes.size(); ++k) {
      ToolkitWidgets* text = row.nodes[k];
      ToolkitWidgets* field = row.nodes[k + 1];
      const bool labellable = field->kind == kControlKindEditUnicodeText ||
                              (field->kind == kControlKindPopupButton && !titled(field));
      if (text->kind != kControlKindStaticText || !labellable) continue;
      field->labelledBy = text->main;
      gtk_label_set_mnemonic_widget(GTK_LABEL(text->main), field->main);
      // A popup's name is its chosen item, as GTK's own popups have it; the label is linked.
      if (field->kind != kControlKindPopupButton) {
        atk_object_set_name(gtk_widget_get_accessible(field->main),
                            gtk_label_get_text(GTK_LABEL(text->main)));
      }
    }
  }

  for (ToolkitWidgets* node : kids) {
    if (node->kind != kControlKindPopupButton && node->kind != kControlKindCheckBox &&
        node->kind != kControlKindPushButton && node->kind != kControlKindStaticText &&
        node->kind != kControlKindEditUnicodeText && node->kind != kControlKindDataBrowser)
      vLayoutContainer(node->control, node->main);
  }
}

// ---- Model to widgets ----

void ToolkitGtkView::vMirror(ToolkitWidgets* node) {
  vMirrorTitle(node);
  vMirrorItems(node);
  vMirrorValue(node);
  vMirrorState(node);
  vMirrorEditText(node);
  vMirrorBrowserColumns(node);
}

void ToolkitGtkView::vMirrorState(ToolkitWidgets* node) {
  const bool enabled = IsControlEnabled(node->control);
  const bool visible = IsControlVisible(node->control);
  gtk_widget_set_sensitive(node->main, enabled);
  gtk_widget_set_visible(node->placed, visible);
  if (node->conflict != nullptr) gtk_widget_set_visible(node->main, visible);
  if (node->label != nullptr) {
    gtk_widget_set_sensitive(node->label, enabled);
    gtk_widget_set_visible(node->label, visible && !MyTitle(node->control).empty());
  }
}

void ToolkitGtkView::vMirrorTitle(ToolkitWidgets* node) {
  const std::string title = MyTitle(node->control);
  ++mirroring_;
  switch (node->kind) {
    case kControlKindPopupButton:
      gtk_label_set_text(GTK_LABEL(node->label), title.c_str());
      gtk_widget_set_visible(node->label, IsControlVisible(node->control) && !title.empty());
      break;
    case kControlKindCheckBox:
    case kControlKindPushButton:
      // With mnemonics the title is set with its key, once the keys are given out.
      if (!mnemonics_) vSetButtonText(node->main, MyWithoutMnemonic(title));
      break;
    case kControlKindStaticText:
      if (node->heading) {
        gtk_label_set_markup(GTK_LABEL(node->main), ("<b>" + MyEscaped(title) + "</b>").c_str());
      } else {
        gtk_label_set_text(GTK_LABEL(node->main), title.c_str());
      }
      for (auto& [control, other] : nodes_) {
        if (other->labelledBy == node->main)
          atk_object_set_name(gtk_widget_get_accessible(other->main), title.c_str());
      }
      break;
    default:
      break;
  }
  --mirroring_;
  if (!inLayout_) vAssignMnemonics();
}

void ToolkitGtkView::vMirrorItems(ToolkitWidgets* node) {
  if (node->kind != kControlKindPopupButton) return;
  std::vector<std::string> texts;
  MenuRef menu = GetControlPopupMenuHandle(node->control);
  const unsigned count = CountMenuItems(menu);  // wider than an item, as for sub-controls
  for (unsigned item = 1; item <= count; ++item) {
    CFStringRef text = nullptr;
    if (CopyMenuItemTextAsCFString(menu, MenuItemIndex(item), &text) != noErr) continue;
    texts.push_back(MyUTF8(text));
    CFRelease(text);
  }
  auto marked = [&](std::size_t k) {
    return k < node->itemConflicts.size() && node->itemConflicts[k] ? kConflictIconName : nullptr;
  };
  ++mirroring_;
  // The same items as the combo shows: only their marks are brought up to date, so that the
  // combo keeps its size and needn't measure its items again.
  GtkTreeModel* shown = gtk_combo_box_get_model(GTK_COMBO_BOX(node->main));
  std::size_t same = 0;
  GtkTreeIter iter;
  for (gboolean more = shown != nullptr && gtk_tree_model_get_iter_first(shown, &iter);
       more && same < texts.size(); more = gtk_tree_model_iter_next(shown, &iter), ++same) {
    gchar* text = nullptr;
    gtk_tree_model_get(shown, &iter, kItemTextColumn, &text, -1);
    const bool equal = text != nullptr && texts[same] == text;
    g_free(text);
    if (!equal) break;
  }
  if (shown != nullptr && same == texts.size() &&
      gtk_tree_model_iter_n_children(shown, nullptr) == int(texts.size())) {
    std::size_t k = 0;
    for (gboolean more = gtk_tree_model_get_iter_first(shown, &iter); more;
         more = gtk_tree_model_iter_next(shown, &iter), ++k) {
      gchar* icon = nullptr;
      gtk_tree_model_get(shown, &iter, kItemMarkColumn, &icon, -1);
      const bool had = icon != nullptr;
      g_free(icon);
      if (had != (marked(k) != nullptr))
        gtk_list_store_set(GTK_LIST_STORE(shown), &iter, kItemMarkColumn, marked(k), -1);
    }
  } else {
    // The items go into a new model of the combo's columns (text, mark), given to the combo
    // once filled: a row added to the combo's own model updates the combo each time.
    GtkListStore* items = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
    for (std::size_t k = 0; k < texts.size(); ++k) {
      gtk_list_store_insert_with_values(items, nullptr, -1, kItemTextColumn, texts[k].c_str(),
                                        kItemMarkColumn, marked(k), -1);
    }
    gtk_combo_box_set_model(GTK_COMBO_BOX(node->main), GTK_TREE_MODEL(items));
    g_object_unref(items);
  }
  --mirroring_;
  vMirrorValue(node);
}

void ToolkitGtkView::vMirrorValue(ToolkitWidgets* node) {
  const SInt32 value = GetControl32BitValue(node->control);
  ++mirroring_;
  if (node->kind == kControlKindPopupButton) {
    const int items = CountMenuItems(GetControlPopupMenuHandle(node->control));
    gtk_combo_box_set_active(GTK_COMBO_BOX(node->main),
                             value >= 1 && value <= items ? value - 1 : -1);
  } else if (node->kind == kControlKindCheckBox) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(node->main), value != 0);
  }
  --mirroring_;
}

void ToolkitGtkView::vMirrorEditText(ToolkitWidgets* node) {
  if (node->kind != kControlKindEditUnicodeText) return;
  CFStringRef text = nullptr;
  if (GetControlData(node->control, kControlEntireControl, kControlEditTextCFStringTag, sizeof text,
                     &text, nullptr) != noErr)
    return;
  std::vector<UniChar> units(std::size_t(CFStringGetLength(text)));
  if (!units.empty())
    CFStringGetCharacters(text, CFRangeMake(0, CFIndex(units.size())), units.data());
  const std::string utf8 = MyUTF8(text);
  CFRelease(text);
  ControlEditTextSelectionRec selection{};
  GetControlData(node->control, kControlEntireControl, kControlEditTextSelectionTag,
                 sizeof selection, &selection, nullptr);
  // GTK puts the caret at the second offset: where the toolkit has it, also before the anchor.
  const SInt16 from = std::min(selection.selStart, selection.selEnd);
  const SInt16 to = std::max(selection.selStart, selection.selEnd);
  SInt16 caret = to;
  PfGetEditTextCaret(node->control, &caret);
  const SInt16 anchor = caret == from ? to : from;
  ++mirroring_;
  if (utf8 != gtk_entry_get_text(GTK_ENTRY(node->main)))
    gtk_entry_set_text(GTK_ENTRY(node->main), utf8.c_str());
  gtk_editable_select_region(GTK_EDITABLE(node->main), MyCharacters(units, anchor),
                             MyCharacters(units, caret));
  --mirroring_;
}

void ToolkitGtkView::vMirrorFocus() {
  ControlRef focus = nullptr;
  GetKeyboardFocus(window_, &focus);
  ToolkitWidgets* node = MyNode(focus);
  if (node == nullptr || gtk_widget_has_focus(node->main)) return;
  ++mirroring_;
  gtk_widget_grab_focus(node->main);
  --mirroring_;
  vMirrorEditText(node);  // grabbing an entry's focus selects its text: show the model's
}

void ToolkitGtkView::vMirrorBrowserColumns(ToolkitWidgets* node) {
  if (node->kind != kControlKindDataBrowser) return;
  GtkTreeView* tree = GTK_TREE_VIEW(node->main);
  ++mirroring_;
  while (GtkTreeViewColumn* column = gtk_tree_view_get_column(tree, 0))
    gtk_tree_view_remove_column(tree, column);
  node->columns.clear();
  UInt32 count = 0;
  PfGetDataBrowserColumnCount(node->control, &count);
  std::vector<GType> types{G_TYPE_UINT};
  for (UInt32 k = 0; k < count; ++k) {
    PfDataBrowserColumnInfo info{};
    PfGetDataBrowserColumn(node->control, k, &info);
    auto column = std::make_unique<ToolkitBrowserColumn>(
        ToolkitBrowserColumn{node, info.property, info.type, int(types.size())});
    const std::string title = MyUTF8(info.title);
    GtkCellRenderer* renderer = nullptr;
    const char* attribute = "text";
    if (info.type == kDataBrowserCheckboxType) {
      renderer = gtk_cell_renderer_toggle_new();
      g_object_set(renderer, "activatable", (info.flags & kDataBrowserPropertyIsMutable) != 0,
                   nullptr);
      g_signal_connect(renderer, "toggled", G_CALLBACK(vOnCellToggled), column.get());
      attribute = "active";
      types.push_back(G_TYPE_BOOLEAN);
    } else if (info.type == kDataBrowserIconType) {
      renderer = gtk_cell_renderer_pixbuf_new();
      attribute = "icon-name";
      types.push_back(G_TYPE_STRING);
    } else {
      renderer = gtk_cell_renderer_text_new();
      types.push_back(G_TYPE_STRING);
    }
    GtkTreeViewColumn* viewColumn = gtk_tree_view_column_new_with_attributes(
        title.c_str(), renderer, attribute, column->modelColumn, nullptr);
    gtk_tree_view_column_set_resizable(viewColumn, TRUE);
    gtk_tree_view_append_column(tree, viewColumn);
    node->columns.push_back(std::move(column));
  }
  if (node->store != nullptr) g_object_unref(node->store);
  node->store = gtk_list_store_newv(gint(types.size()), types.data());
  gtk_tree_view_set_model(tree, GTK_TREE_MODEL(node->store));
  --mirroring_;
  vMirrorBrowserRows(node);
}

void ToolkitGtkView::vMirrorBrowserRows(ToolkitWidgets* node) {
  if (node->store == nullptr) return;
  ++mirroring_;
  gtk_list_store_clear(node->store);
  DataBrowserItemID item = 0;
  for (ItemCount row = 0; PfGetDataBrowserItemAtRow(node->control, row, &item) == noErr; ++row) {
    GtkTreeIter iter;
    gtk_list_store_insert_with_values(node->store, &iter, -1, kItemColumn, guint(item), -1);
    for (const auto& column : node->columns) vMirrorBrowserCell(node, item, column->property);
  }
  --mirroring_;
  vMirrorBrowserSelection(node);
}

void ToolkitGtkView::vMirrorBrowserCell(ToolkitWidgets* node, DataBrowserItemID item,
                                        DataBrowserPropertyID property) {
  if (node->store == nullptr) return;
  const auto column = std::find_if(node->columns.begin(), node->columns.end(),
                                   [&](const auto& c) { return c->property == property; });
  if (column == node->columns.end()) return;
  GtkTreeModel* model = GTK_TREE_MODEL(node->store);
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    guint rowItem = 0;
    gtk_tree_model_get(model, &iter, kItemColumn, &rowItem, -1);
    if (rowItem != item) continue;
    PfDataBrowserCell cell{};
    PfGetDataBrowserKeptCell(node->control, item, property, &cell);
    ++mirroring_;
    if ((*column)->type == kDataBrowserCheckboxType) {
      gtk_list_store_set(node->store, &iter, (*column)->modelColumn,
                         cell.hasButtonValue && cell.buttonValue == kThemeButtonOn, -1);
    } else if ((*column)->type == kDataBrowserIconType) {
      const char* name = !cell.hasIcon || cell.icon == nullptr         ? nullptr
                         : PfGetIconType(cell.icon) == kDeviceIconType ? kPrinterIconName
                                                                       : kOtherIconName;
      gtk_list_store_set(node->store, &iter, (*column)->modelColumn, name, -1);
    } else {
      gtk_list_store_set(node->store, &iter, (*column)->modelColumn,
                         cell.hasText ? MyUTF8(cell.text).c_str() : "", -1);
    }
    --mirroring_;
    return;
  }
}

void ToolkitGtkView::vMirrorBrowserSelection(ToolkitWidgets* node) {
  if (node->store == nullptr) return;
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(node->main));
  GtkTreeModel* model = GTK_TREE_MODEL(node->store);
  ++mirroring_;
  gtk_tree_selection_unselect_all(selection);
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    guint item = 0;
    gtk_tree_model_get(model, &iter, kItemColumn, &item, -1);
    if (IsDataBrowserItemSelected(node->control, item))
      gtk_tree_selection_select_iter(selection, &iter);
  }
  --mirroring_;
}

// ---- Widgets to model: what a person does ----

void ToolkitGtkView::vAfterAction(ToolkitWidgets* node) {
  // The action may have disposed the control (and the view's widgets with it).
  if (window_ == nullptr) return;
  for (auto& [control, candidate] : nodes_) {
    if (candidate.get() != node) continue;
    vMirrorValue(node);
    vMirrorState(node);
    vMirrorEditText(node);
    vMirrorBrowserSelection(node);
    if (onUserAction_) onUserAction_(control);
    return;
  }
}

void ToolkitGtkView::vFocusModel(ToolkitWidgets* node) {
  ControlRef focus = nullptr;
  GetKeyboardFocus(window_, &focus);
  if (focus != node->control) PfUserFocusControl(node->control);
}

void ToolkitGtkView::vOnComboChanged(GtkComboBox* combo, gpointer data) {
  auto* node = static_cast<ToolkitWidgets*>(data);
  ToolkitGtkView* view = node->view;
  if (view->mirroring_ > 0 || view->window_ == nullptr) return;
  const int active = gtk_combo_box_get_active(combo);
  if (active >= 0) PfUserChoosePopupItem(node->control, active + 1);
  view->vAfterAction(node);
}

void ToolkitGtkView::vOnToggled(GtkToggleButton*, gpointer data) {
  auto* node = static_cast<ToolkitWidgets*>(data);
  ToolkitGtkView* view = node->view;
  if (view->mirroring_ > 0 || view->window_ == nullptr) return;
  PfUserClickControl(node->control);
  view->vAfterAction(node);
}

void ToolkitGtkView::vOnClicked(GtkButton*, gpointer data) {
  auto* node = static_cast<ToolkitWidgets*>(data);
  ToolkitGtkView* view = node->view;
  if (view->mirroring_ > 0 || view->window_ == nullptr) return;
  PfUserClickControl(node->control);
  view->vAfterAction(node);
}

gboolean ToolkitGtkView::bOnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* node = static_cast<ToolkitWidgets*>(data);
  ToolkitGtkView* view = node->view;
  if (view->window_ == nullptr) return FALSE;
  if (node->im != nullptr) gtk_im_context_focus_in(node->im);
  if (view->mirroring_ == 0) view->vFocusModel(node);
  view->vMirrorEditText(node);
  return FALSE;
}

gboolean ToolkitGtkView::bOnEntryFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* node = static_cast<ToolkitWidgets*>(data);
  gtk_im_context_focus_out(node->im);
  return FALSE;
}

void ToolkitGtkView::vOnEntryRealize(GtkWidget* entry, gpointer data) {
  auto* node = static_cast<ToolkitWidgets*>(data);
  gtk_im_context_set_client_window(node->im, gtk_widget_get_window(entry));
}

// Keys go to the toolkit: the editing and navigation keys as key presses, text through the
// input method, Control-V and Shift-Insert as a paste of the clipboard's text. GTK's own editing
// never runs, so the field holds only what the toolkit's handlers let in.
gboolean ToolkitGtkView::bOnEntryKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* node = static_cast<ToolkitWidgets*>(data);
  ToolkitGtkView* view = node->view;
  if (view->window_ == nullptr) return TRUE;
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  const bool control = (mods & GDK_CONTROL_MASK) != 0;
  const bool shift = (mods & GDK_SHIFT_MASK) != 0;
  if ((control && (event->keyval == GDK_KEY_v || event->keyval == GDK_KEY_V)) ||
      (shift && event->keyval == GDK_KEY_Insert)) {
    view->vFocusModel(node);
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (view->window_ != nullptr && text != nullptr) PfUserPaste(view->window_, text);
    g_free(text);
    view->vAfterAction(node);
    return TRUE;
  }
  if (control && (event->keyval == GDK_KEY_a || event->keyval == GDK_KEY_A)) {
    view->vFocusModel(node);
    PfUserSendCommand(view->window_, kHICommandSelectAll);
    view->vAfterAction(node);
    return TRUE;
  }
  if (const MyNamedKey* key = MyFindKey(event->keyval)) {
    view->vFocusModel(node);
    const UInt32 modifiers =
        key->modifiers | (shift ? shiftKey : 0) | (control && key->control ? cmdKey : 0);
    const OSStatus status = PfUserPressKey(view->window_, key->charCode, modifiers);
    view->vAfterAction(node);
    if (key->passOn == MyNamedKey::kAlways) return FALSE;
    return status == eventNotHandledErr && key->passOn == MyNamedKey::kWhenUnhandled ? FALSE
                                                                                       : TRUE;
  }
  // The input method sees every other key first: its own sequences use Control too.
  view->vFocusModel(node);
  const bool filtered = gtk_im_context_filter_keypress(node->im, event);
  if (node->compositionEnded) node->composing = node->compositionEnded = false;
  if (filtered) return TRUE;
  if (control || (mods & GDK_MOD1_MASK) != 0) return FALSE;  // accelerators and mnemonics
  const gunichar character = gdk_keyval_to_unicode(event->keyval);
  if (character >= 0x20 && character != 0x7F) {
    gchar utf8[8] = {};
    g_unichar_to_utf8(character, utf8);
    PfUserTypeText(view->window_, utf8);
    view->vAfterAction(node);
  }
  return TRUE;
}

gboolean ToolkitGtkView::bOnEntryKeyRelease(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* node = static_cast<ToolkitWidgets*>(data);
  gtk_im_context_filter_keypress(node->im, event);
  if (node->compositionEnded) node->composing = node->compositionEnded = false;
  return TRUE;
}

// A click puts the focus into the field; the caret stays where the toolkit has it.
gboolean ToolkitGtkView::bOnEntryButton(GtkWidget* entry, GdkEventButton* event, gpointer) {
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY)
    gtk_widget_grab_focus(entry);
  return TRUE;
}

// Text of a key arrives as typing; text that the input method composed arrives as inline input
// in the system script.
void ToolkitGtkView::vOnCommit(GtkIMContext*, const gchar* text, gpointer data) {
  auto* node = static_cast<ToolkitWidgets*>(data);
  ToolkitGtkView* view = node->view;
  if (view->window_ == nullptr || text == nullptr || *text == '\0') return;
  view->vFocusModel(node);
  const bool composed = node->composing;
  node->composing = node->compositionEnded = false;
  if (composed) {
    const ScriptCode script = PfGetSystemScript();
    PfUserInlineInput(view->window_, text, script,
                      script == smJapanese ? langJapanese : langEnglish);
  } else {
    PfUserTypeText(view->window_, text);
  }
  view->vAfterAction(node);
}

void ToolkitGtkView::vOnPreeditStart(GtkIMContext*, gpointer data) {
  static_cast<ToolkitWidgets*>(data)->composing = true;
}

void ToolkitGtkView::vOnPreeditEnd(GtkIMContext*, gpointer data) {
  static_cast<ToolkitWidgets*>(data)->compositionEnded = true;
}

void ToolkitGtkView::vOnSelectionChanged(GtkTreeSelection* selection, gpointer data) {
  auto* node = static_cast<ToolkitWidgets*>(data);
  ToolkitGtkView* view = node->view;
  if (view->mirroring_ > 0 || view->window_ == nullptr) return;
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  if (gtk_tree_selection_get_selected(selection, &model, &iter)) {
    guint item = 0;
    gtk_tree_model_get(model, &iter, kItemColumn, &item, -1);
    PfUserSelectBrowserRow(node->control, item);
  }
  view->vAfterAction(node);
}

void ToolkitGtkView::vOnCellToggled(GtkCellRendererToggle*, gchar* path, gpointer data) {
  auto* column = static_cast<ToolkitBrowserColumn*>(data);
  ToolkitWidgets* node = column->node;
  ToolkitGtkView* view = node->view;
  if (view->mirroring_ > 0 || view->window_ == nullptr || node->store == nullptr) return;
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(node->store), &iter, path)) return;
  guint item = 0;
  gtk_tree_model_get(GTK_TREE_MODEL(node->store), &iter, kItemColumn, &item, -1);
  const DataBrowserPropertyID property = column->property;
  PfUserClickBrowserCheckBox(node->control, item, property);
  view->vAfterAction(node);
}

// ---- Group headings, mnemonics and conflicts ----

void ToolkitGtkView::vSetGroupHeading(ToolkitWidgets* node, GtkWidget* heading) {
  if (node->groupHeading == heading) return;
  AtkObject* control = gtk_widget_get_accessible(node->main);
  if (node->groupHeading != nullptr) {
    AtkObject* old = gtk_widget_get_accessible(node->groupHeading);
    atk_object_remove_relationship(control, ATK_RELATION_LABELLED_BY, old);
    atk_object_remove_relationship(old, ATK_RELATION_LABEL_FOR, control);
  }
  node->groupHeading = heading;
  if (heading == nullptr) return;
  AtkObject* label = gtk_widget_get_accessible(heading);
  // GTK links a popup to its own label only while nothing else labels it: both are named.
  if (node->label != nullptr) {
    atk_object_add_relationship(control, ATK_RELATION_LABELLED_BY,
                                gtk_widget_get_accessible(node->label));
  }
  atk_object_add_relationship(control, ATK_RELATION_LABELLED_BY, label);
  atk_object_add_relationship(label, ATK_RELATION_LABEL_FOR, control);
}

void ToolkitGtkView::vUseMnemonics(const std::vector<gunichar>& reserved) {
  mnemonics_ = true;
  reservedMnemonics_.clear();
  for (gunichar key : reserved) reservedMnemonics_.insert(MyMnemonicKey(key));
  vAssignMnemonics();
}

std::string ToolkitGtkView::MyButtonText(GtkWidget* button) {
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(button));
  const gchar* text = GTK_IS_LABEL(label) ? gtk_label_get_label(GTK_LABEL(label))
                                          : gtk_button_get_label(GTK_BUTTON(button));
  return text != nullptr ? text : "";
}

// A new label for each text, made as GTK makes a button's label, but not through
// gtk_button_set_label, which looks the button's style up each time (for the spacing of an image
// it doesn't have) and costs many times what the label does.
void ToolkitGtkView::vSetButtonText(GtkWidget* button, const std::string& text) {
  GtkWidget* shown = gtk_bin_get_child(GTK_BIN(button));
  if (GTK_IS_LABEL(shown) && text == gtk_label_get_label(GTK_LABEL(shown))) return;
  if (shown != nullptr) gtk_container_remove(GTK_CONTAINER(button), shown);
  GtkWidget* label = gtk_label_new_with_mnemonic(text.c_str());
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), button);
  gtk_widget_set_valign(label, GTK_ALIGN_BASELINE);
  gtk_widget_show(label);
  gtk_container_add(GTK_CONTAINER(button), label);
  // Padded as GTK pads a button that shows text.
  gtk_style_context_add_class(gtk_widget_get_style_context(button), "text-button");
}

std::string ToolkitGtkView::MyWithoutMnemonic(const std::string& text) {
  std::string result;
  for (const char c : text) {
    if (c == '_') result += '_';
    result += c;
  }
  return result;
}

std::string ToolkitGtkView::MyMnemonicTitle(const std::string& text, std::set<gunichar>* used) {
  // The first free letter or digit that starts a word, else any free one.
  const gchar* chosen = nullptr;
  for (int pass = 0; pass < 2 && chosen == nullptr; ++pass) {
    bool wordStart = true;
    for (const gchar* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
      const gunichar c = g_utf8_get_char(p);
      const bool alnum = g_unichar_isalnum(c);
      // Keys of the Latin script only: a key a person can type on their keyboard's letters.
      const bool typeable = alnum && c < kLastLatinMnemonic;
      if (typeable && (pass == 1 || wordStart) && used->count(MyMnemonicKey(c)) == 0) {
        chosen = p;
        break;
      }
      wordStart = !alnum;
    }
  }
  std::string result;
  for (const gchar* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    if (p == chosen) result += '_';
    if (*p == '_') result += '_';  // an underscore of the text stays one
    result.append(p, std::size_t(g_utf8_next_char(p) - p));
  }
  if (chosen != nullptr) used->insert(MyMnemonicKey(g_utf8_get_char(chosen)));
  return result;
}

void ToolkitGtkView::vAssignMnemonics() {
  if (!mnemonics_ || root_ == nullptr) return;
  std::set<gunichar> used = reservedMnemonics_;
  std::vector<ControlRef> order;
  std::function<void(ControlRef)> collect = [&](ControlRef parent) {
    for (ControlRef child : MySubControls(parent)) {
      order.push_back(child);
      collect(child);
    }
  };
  collect(root_);
  ++mirroring_;
  for (ControlRef control : order) {
    ToolkitWidgets* node = MyNode(control);
    if (node == nullptr) continue;
    const std::string title = MyTitle(control);
    switch (node->kind) {
      case kControlKindPopupButton:
        if (title.empty()) break;
        gtk_label_set_text_with_mnemonic(GTK_LABEL(node->label),
                                         MyMnemonicTitle(title, &used).c_str());
        break;
      case kControlKindCheckBox:
      case kControlKindPushButton:
        vSetButtonText(node->main, MyMnemonicTitle(title, &used));
        break;
      case kControlKindStaticText: {
        // Only a static text that labels a field takes a key: it moves to the field.
        const bool labels = std::any_of(nodes_.begin(), nodes_.end(), [&](const auto& entry) {
          return entry.second->labelledBy == node->main;
        });
        if (labels && !node->heading)
          gtk_label_set_text_with_mnemonic(GTK_LABEL(node->main),
                                           MyMnemonicTitle(title, &used).c_str());
        break;
      }
      default:
        break;
    }
  }
  --mirroring_;
}

void ToolkitGtkView::vSetConflict(ControlRef control, const std::string& reason) {
  ToolkitWidgets* node = MyNode(control);
  if (node == nullptr || node->conflict == nullptr || node->conflictReason == reason) return;
  node->conflictReason = reason;
  if (!reason.empty() && gtk_image_get_storage_type(GTK_IMAGE(node->conflict)) == GTK_IMAGE_EMPTY)
    gtk_image_set_from_icon_name(GTK_IMAGE(node->conflict), kConflictIconName, GTK_ICON_SIZE_MENU);
  gtk_widget_set_child_visible(node->conflict, !reason.empty());
  gtk_widget_set_tooltip_text(node->conflict, reason.empty() ? nullptr : reason.c_str());
  // Assistive technology hears the reason with the control, as the icon shows it beside it.
  atk_object_set_description(gtk_widget_get_accessible(node->main), reason.c_str());
  gtk_widget_queue_draw(node->placed);
}

void ToolkitGtkView::vSetItemConflicts(ControlRef popup, const std::vector<bool>& marks) {
  ToolkitWidgets* node = MyNode(popup);
  if (node == nullptr || node->kind != kControlKindPopupButton || node->itemConflicts == marks)
    return;
  node->itemConflicts = marks;
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(node->main));
  if (model == nullptr) return;
  GtkTreeIter iter;
  std::size_t k = 0;
  ++mirroring_;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter), ++k) {
    const bool conflicts = k < marks.size() && marks[k];
    gtk_list_store_set(GTK_LIST_STORE(model), &iter, kItemMarkColumn,
                       conflicts ? kConflictIconName : nullptr, -1);
  }
  --mirroring_;
}

GtkWidget* ToolkitGtkView::ConflictIconOf(ControlRef control) const {
  const ToolkitWidgets* node = MyNode(control);
  return node == nullptr ? nullptr : node->conflict;
}

std::vector<bool> ToolkitGtkView::MyItemConflicts(ControlRef popup) const {
  const ToolkitWidgets* node = MyNode(popup);
  std::vector<bool> marks;
  if (node == nullptr || node->kind != kControlKindPopupButton) return marks;
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(node->main));
  GtkTreeIter iter;
  for (gboolean more = model != nullptr && gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gchar* icon = nullptr;
    gtk_tree_model_get(model, &iter, kItemMarkColumn, &icon, -1);
    marks.push_back(icon != nullptr);
    g_free(icon);
  }
  return marks;
}

namespace {

void vCollectMnemonics(GtkWidget* widget, GtkWidget* page, std::vector<gunichar>* keys) {
  if (widget == page) return;
  if (GTK_IS_LABEL(widget)) {
    const guint keyval = gtk_label_get_mnemonic_keyval(GTK_LABEL(widget));
    const gunichar key = keyval == GDK_KEY_VoidSymbol ? 0 : gdk_keyval_to_unicode(keyval);
    if (key != 0) keys->push_back(MyMnemonicKey(key));
  }
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = nullptr;
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer list) {
        *static_cast<GList**>(list) = g_list_prepend(*static_cast<GList**>(list), child);
      },
      &children);
  for (GList* c = children; c != nullptr; c = c->next) {
    GtkWidget* child = GTK_WIDGET(c->data);
    // Another page's keys are not active while page is shown; its tab label's are.
    if (GTK_IS_NOTEBOOK(widget) && gtk_notebook_page_num(GTK_NOTEBOOK(widget), child) >= 0 &&
        child != page && !gtk_widget_is_ancestor(page, child))
      continue;
    vCollectMnemonics(child, page, keys);
  }
  g_list_free(children);
}

}  // namespace

std::vector<gunichar> ToolkitGtkView::MyWindowMnemonics(GtkWidget* window, GtkWidget* page) {
  std::vector<gunichar> keys;
  vCollectMnemonics(window, page, &keys);
  return keys;
}
