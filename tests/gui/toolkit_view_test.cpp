// The GTK face of the toolkit on windows of the bundle's own window definitions: the widgets
// mirror the toolkit, follow every change it makes, send what a person does through the
// toolkit's user actions, and are laid out without overlap or clipping at both text sizes.
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "gui/toolkit_view.h"
#include "gui_environment.h"
#include "platform/DataBrowser.h"
#include "toolkit_test_support.h"

namespace {

using toolkit_test::Str;
using toolkit_test::WindowPtr;

constexpr OSType kSignature = PfFourCC("qvco");

// A window of the built bundle's window definition.
WindowPtr OpenWindow(const char* nibName, const char* windowName) {
  CFPtr<CFURLRef> url(
      CFURLCreateWithFileSystemPath(nullptr, Str(QV_BUNDLE_DIR).get(), kCFURLPOSIXPathStyle, true));
  CFPtr<CFBundleRef> bundle(CFBundleCreate(nullptr, url.get()));
  IBNibRef nib = nullptr;
  EXPECT_EQ(CreateNibReferenceWithCFBundle(bundle.get(), Str(nibName).get(), &nib), noErr);
  WindowRef window = nullptr;
  EXPECT_EQ(CreateWindowFromNib(nib, Str(windowName).get(), &window), noErr);
  DisposeNibReference(nib);
  return WindowPtr(window);
}

ControlRef Find(WindowRef window, SInt32 id) {
  const ControlID controlID{kSignature, id};
  ControlRef control = nullptr;
  GetControlByID(window, &controlID, &control);
  return control;
}

ControlRef RootOf(WindowRef window) {
  ControlRef root = nullptr;
  GetRootControl(window, &root);
  return root;
}

// The pane's window with its controls inside the container, as the pane embeds them.
WindowPtr OpenPaneWindow() {
  WindowPtr window = OpenWindow("ColorOptions", "MainWindow");
  ControlRef container = Find(window.get(), 1000);
  for (SInt32 id : {1110, 1130, 1103, 1303, 1203, 1140, 1107, 1307, 1207, 1012, 1011})
    EmbedControl(Find(window.get(), id), container);
  return window;
}

// A toplevel that shows a view.
struct Shown {
  explicit Shown(GtkWidget* content) : toplevel(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    gtk_container_set_border_width(GTK_CONTAINER(toplevel), 12);
    gtk_container_add(GTK_CONTAINER(toplevel), content);
    gtk_widget_show(toplevel);
    guitest::RunUntil([&] { return gtk_widget_get_mapped(toplevel); });
  }
  ~Shown() {
    gtk_container_remove(GTK_CONTAINER(toplevel), gtk_bin_get_child(GTK_BIN(toplevel)));
    gtk_widget_destroy(toplevel);
    guitest::Flush();
  }
  GtkWidget* toplevel;
};

// The toolkit's events that reached a handler on the window: hits, with the control's value.
struct HitLog {
  std::vector<std::pair<SInt32, SInt32>> hits;  // control ID, value at the hit
  static OSStatus oRecord(EventHandlerCallRef, EventRef event, void* data) {
    ControlRef control = nullptr;
    GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof control,
                      nullptr, &control);
    ControlID id{};
    GetControlID(control, &id);
    static_cast<HitLog*>(data)->hits.emplace_back(id.id, GetControl32BitValue(control));
    return eventNotHandledErr;
  }
  void Install(WindowRef window) {
    const EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallEventHandler(GetWindowEventTarget(window), oRecord, 1, &hit, this, nullptr);
  }
};

// Two rows whose texts are wider than the window definition's columns at the larger text size.
OSStatus oServeLongCells(ControlRef, DataBrowserItemID, DataBrowserPropertyID property,
                         DataBrowserItemDataRef itemData, Boolean setValue) {
  if (setValue || property == kDataBrowserItemIsEditableProperty) return noErr;
  return SetDataBrowserItemDataText(itemData, CFSTR("Office Vivid RGB"));
}

// True when the widget's accessible names label among those it is labelled by.
bool bLabelledBy(GtkWidget* widget, GtkWidget* label) {
  AtkRelationSet* relations = atk_object_ref_relation_set(gtk_widget_get_accessible(widget));
  AtkRelation* by = atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABELLED_BY);
  bool found = false;
  if (by != nullptr) {
    GPtrArray* targets = atk_relation_get_target(by);
    for (guint k = 0; k < targets->len; ++k)
      found = found || g_ptr_array_index(targets, k) == gtk_widget_get_accessible(label);
  }
  g_object_unref(relations);
  return found;
}

// True when all of a label's text is drawn bold or bolder.
// The icon name a GtkImage shows; null for none.
const gchar* gtk_icon_name(GtkWidget* image) {
  const gchar* name = nullptr;
  gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
  return name;
}

bool bBold(GtkWidget* label) {
  PangoAttrList* attributes = pango_layout_get_attributes(gtk_label_get_layout(GTK_LABEL(label)));
  if (attributes == nullptr) return false;
  PangoAttrIterator* it = pango_attr_list_get_iterator(attributes);
  const auto* weight =
      reinterpret_cast<const PangoAttrInt*>(pango_attr_iterator_get(it, PANGO_ATTR_WEIGHT));
  const bool bold = weight != nullptr && weight->value >= PANGO_WEIGHT_BOLD &&
                    weight->attr.start_index == 0 &&
                    weight->attr.end_index >= strlen(gtk_label_get_text(GTK_LABEL(label)));
  pango_attr_iterator_destroy(it);
  return bold;
}

void FillList(ControlRef browser) {
  DataBrowserCallbacks callbacks{kDataBrowserLatestCallbacks, {}};
  InitDataBrowserCallbacks(&callbacks);
  callbacks.u.itemDataCallback = oServeLongCells;
  SetDataBrowserCallbacks(browser, &callbacks);
  const DataBrowserItemID items[] = {1, 2};
  AddDataBrowserItems(browser, kDataBrowserNoItem, 2, items, 0);
}

}  // namespace

// Every control of the pane's window has its widget of the right kind, with its label, items,
// value, sensitivity and visibility as the toolkit holds them.
TEST(ToolkitView, PaneWindow_WidgetsMirrorControls) {
  WindowPtr window = OpenPaneWindow();
  DisableControl(Find(window.get(), 1303));
  SetControlVisibility(Find(window.get(), 1207), false, false);
  SetControl32BitValue(Find(window.get(), 1011), 1);
  ToolkitGtkView view(window.get(), RootOf(window.get()));
  Shown shown(view.widget());

  struct Row {
    SInt32 id;
    GType type;
    const char* label;
    std::vector<std::string> items;
    int active;  // combo: active index; check button: 0/1; -1 for neither
    bool sensitive;
    bool visible;
  };
  const std::vector<Row> rows = {
      {1110, GTK_TYPE_COMBO_BOX, "Brightness:", {"Darker", "Normal", "Lighter"}, 1, true, true},
      {1103, GTK_TYPE_COMBO_BOX, "Image Halftone:", {"Normal", "Detail", "Smooth"}, 0, true, true},
      {1303, GTK_TYPE_COMBO_BOX, "Text Halftone:", {"Normal", "Detail", "Smooth"}, 0, false, true},
      {1107, GTK_TYPE_CHECK_BUTTON, "Image Edge Enhancement", {}, 0, true, true},
      {1207, GTK_TYPE_CHECK_BUTTON, "Graphics Edge Enhancement", {}, 0, true, false},
      {1011, GTK_TYPE_CHECK_BUTTON, "Economy Mode", {}, 1, true, true},
      {1130, GTK_TYPE_LABEL, "Halftone", {}, -1, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    GtkWidget* widget = view.WidgetOf(Find(window.get(), row.id));
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(widget, row.type));
    EXPECT_EQ(guitest::FindNamed(view.widget(), ToolkitGtkView::MyWidgetName(row.id)), widget);
    EXPECT_EQ(bool(gtk_widget_get_sensitive(widget)), row.sensitive);
    EXPECT_EQ(bool(gtk_widget_get_visible(widget)), row.visible);
    if (row.type == GTK_TYPE_COMBO_BOX) {
      GtkWidget* label = view.LabelOf(Find(window.get(), row.id));
      ASSERT_NE(label, nullptr);
      EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), row.label);
      EXPECT_EQ(gtk_label_get_mnemonic_widget(GTK_LABEL(label)), widget);
      // As GTK's own popups: named by the chosen item, labelled by the label.
      EXPECT_EQ(atk_object_get_name(gtk_widget_get_accessible(widget)),
                row.items[std::size_t(row.active)]);
      EXPECT_TRUE(bLabelledBy(widget, label));
      EXPECT_EQ(guitest::ComboItems(widget), row.items);
      EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(widget)), row.active);
    } else if (row.type == GTK_TYPE_CHECK_BUTTON) {
      EXPECT_EQ(ToolkitGtkView::MyButtonText(widget), row.label);
      EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(widget)), row.label);
      EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)), row.active == 1);
    } else {
      EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget)), row.label);
    }
  }
}

// What the program changes in the toolkit shows at once; controls it disposes lose their widgets.
TEST(ToolkitView, ProgramChanges_ShowAtOnce) {
  WindowPtr window = OpenPaneWindow();
  ToolkitGtkView view(window.get(), RootOf(window.get()));
  Shown shown(view.widget());
  ControlRef brightness = Find(window.get(), 1110);
  GtkWidget* combo = view.WidgetOf(brightness);

  MenuRef menu = GetControlPopupMenuHandle(brightness);
  DeleteMenuItems(menu, 1, CountMenuItems(menu));
  for (const char* item : {"Dark", "Medium", "Light", "Very Light"})
    AppendMenuItemTextWithCFString(menu, Str(item).get(), 0, 0, nullptr);
  SetControl32BitMaximum(brightness, 4);
  SetControl32BitValue(brightness, 4);
  EXPECT_EQ(guitest::ComboItems(combo),
            (std::vector<std::string>{"Dark", "Medium", "Light", "Very Light"}));
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(combo)), 3);

  SetControlTitleWithCFString(brightness, CFSTR("Lightness:"));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(view.LabelOf(brightness))), "Lightness:");
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(combo)), "Very Light");
  EXPECT_TRUE(bLabelledBy(combo, view.LabelOf(brightness)));
  DisableControl(brightness);
  EXPECT_FALSE(gtk_widget_get_sensitive(combo));
  EXPECT_FALSE(gtk_widget_get_sensitive(view.LabelOf(brightness)));
  SetControlVisibility(brightness, false, false);
  EXPECT_FALSE(gtk_widget_get_visible(combo));
  EXPECT_FALSE(gtk_widget_get_visible(view.LabelOf(brightness)));

  // A heading's new text keeps its bold.
  CFStringRef heading = CFSTR("Screening");
  SetControlData(Find(window.get(), 1130), 0, kControlStaticTextCFStringTag, sizeof heading,
                 &heading);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(view.WidgetOf(Find(window.get(), 1130)))), "Screening");
  EXPECT_TRUE(bBold(view.WidgetOf(Find(window.get(), 1130))));

  SetControl32BitValue(Find(window.get(), 1107), 1);
  EXPECT_TRUE(
      gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(view.WidgetOf(Find(window.get(), 1107)))));

  // A control that leaves the root's tree loses its widget; the window's end ends the view.
  bool gone = false;
  view.vOnGone([&] { gone = true; });
  ControlRef econo = Find(window.get(), 1011);
  EmbedControl(econo, RootOf(window.get()));
  EXPECT_NE(view.WidgetOf(econo), nullptr);  // still below the root, now directly
  window.reset();
  EXPECT_FALSE(view.bAlive());
  EXPECT_EQ(view.WidgetOf(econo), nullptr);
  EXPECT_TRUE(guitest::RunUntil([&] { return gone; }));
}

// Choosing in a combo box and toggling a check button reach the toolkit as the user actions
// do: the value changes, then a hit event is routed; a refused action leaves the widget at the
// toolkit's value.
TEST(ToolkitView, WidgetInput_GoesThroughUserActions) {
  WindowPtr window = OpenPaneWindow();
  HitLog log;
  log.Install(window.get());
  ToolkitGtkView view(window.get(), RootOf(window.get()));
  Shown shown(view.widget());

  gtk_combo_box_set_active(GTK_COMBO_BOX(view.WidgetOf(Find(window.get(), 1012))), 2);
  gtk_button_clicked(GTK_BUTTON(view.WidgetOf(Find(window.get(), 1011))));
  EXPECT_EQ(log.hits, (std::vector<std::pair<SInt32, SInt32>>{{1012, 3}, {1011, 1}}));
  EXPECT_EQ(GetControl32BitValue(Find(window.get(), 1012)), 3);
  EXPECT_EQ(GetControl32BitValue(Find(window.get(), 1011)), 1);

  // The toolkit refuses a hidden container's control: nothing changes, the widget snaps back.
  SetControlVisibility(Find(window.get(), 1000), false, false);
  log.hits.clear();
  GtkWidget* check = view.WidgetOf(Find(window.get(), 1107));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
  EXPECT_TRUE(log.hits.empty());
  EXPECT_EQ(GetControl32BitValue(Find(window.get(), 1107)), 0);
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)));
}

// Labels and popup boxes line up, no two widgets overlap and none is drawn smaller than it asks,
// at the default text size and at 1.5 times it.
TEST(ToolkitView, Layout_AlignedNoOverlapNoClipping) {
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    guitest::SetTextScale(scale);
    for (const char* which : {"pane", "profiles"}) {
      SCOPED_TRACE(which);
      WindowPtr window = std::string(which) == "pane"
                             ? OpenPaneWindow()
                             : OpenWindow("ProfileSettings", "ProfileSettings");
      if (std::string(which) == "profiles") FillList(Find(window.get(), 2056));
      ToolkitGtkView view(window.get(), RootOf(window.get()));
      Shown shown(view.widget());
      std::vector<GtkWidget*> shownWidgets;
      for (GType type : {GTK_TYPE_COMBO_BOX, GTK_TYPE_BUTTON, GTK_TYPE_LABEL, GTK_TYPE_ENTRY,
                         GTK_TYPE_SCROLLED_WINDOW}) {
        for (GtkWidget* w : guitest::FindAll(view.widget(), type)) {
          // Only the view's own cells: not a button's inner label or a combo's inner button.
          const std::string name = gtk_widget_get_name(w);
          if (name.rfind("control-", 0) != 0 && name.rfind("label-", 0) != 0 &&
              !GTK_IS_SCROLLED_WINDOW(w))
            continue;
          if (gtk_widget_get_visible(w) && !GTK_IS_TREE_VIEW(w)) shownWidgets.push_back(w);
        }
      }
      ASSERT_GT(shownWidgets.size(), 8u);
      // A list shows all its columns: its scroller is as wide as they need.
      for (GtkWidget* scroller : guitest::FindAll(view.widget(), GTK_TYPE_SCROLLED_WINDOW)) {
        int minimum = 0, natural = 0;
        gtk_widget_get_preferred_width(gtk_bin_get_child(GTK_BIN(scroller)), &minimum, &natural);
        GtkAllocation viewport;
        gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(scroller)), &viewport);
        EXPECT_GE(viewport.width, natural) << "the list's columns are cut off";
      }
      for (std::size_t a = 0; a < shownWidgets.size(); ++a) {
        std::string why;
        EXPECT_TRUE(guitest::bNotClipped(shownWidgets[a], &why)) << why;
        const GdkRectangle ra = guitest::InToplevel(shownWidgets[a]);
        for (std::size_t b = a + 1; b < shownWidgets.size(); ++b) {
          const GdkRectangle rb = guitest::InToplevel(shownWidgets[b]);
          EXPECT_FALSE(gdk_rectangle_intersect(&ra, &rb, nullptr))
              << gtk_widget_get_name(shownWidgets[a]) << " overlaps "
              << gtk_widget_get_name(shownWidgets[b]);
        }
      }
      if (const char* dir = getenv("QV_SCREENSHOT_DIR")) {
        guitest::bScreenshot(shown.toplevel, std::string(dir) + "/view-" + which + "-" +
                                                 std::to_string(int(scale * 10)) + ".png");
      }
      if (std::string(which) != "pane") continue;
      // Every popup box starts at one x, right of the widest label.
      int boxX = -1, labelRight = 0;
      for (SInt32 id : {1110, 1103, 1303, 1203, 1012}) {
        const GdkRectangle box = guitest::InToplevel(view.WidgetOf(Find(window.get(), id)));
        const GdkRectangle label = guitest::InToplevel(view.LabelOf(Find(window.get(), id)));
        if (boxX < 0) boxX = box.x;
        EXPECT_EQ(box.x, boxX) << id;
        EXPECT_LE(label.x + label.width, box.x) << id;
        labelRight = std::max(labelRight, label.x + label.width);
        // Label and box share a row.
        EXPECT_LT(label.y, box.y + box.height) << id;
        EXPECT_LT(box.y, label.y + label.height) << id;
      }
      // A group's heading is bold, with no frame; the group's controls are below it and
      // indented from it, and it labels them and no others for assistive technology.
      EXPECT_TRUE(guitest::FindAll(view.widget(), GTK_TYPE_FRAME).empty());
      for (const auto& [heading, members] : std::vector<std::pair<SInt32, std::vector<SInt32>>>{
               {1130, {1103, 1303, 1203}}, {1140, {1107, 1307, 1207}}}) {
        SCOPED_TRACE(heading);
        GtkWidget* label = view.WidgetOf(Find(window.get(), heading));
        EXPECT_TRUE(bBold(label));
        const GdkRectangle head = guitest::InToplevel(label);
        for (SInt32 id : {1110, 1103, 1303, 1203, 1107, 1307, 1207, 1012, 1011}) {
          SCOPED_TRACE(id);
          ControlRef control = Find(window.get(), id);
          GtkWidget* widget = view.WidgetOf(control);
          const bool wanted = std::find(members.begin(), members.end(), id) != members.end();
          EXPECT_EQ(bLabelledBy(widget, label), wanted);
          if (!wanted) continue;
          GtkWidget* first = view.LabelOf(control) != nullptr ? view.LabelOf(control) : widget;
          const GdkRectangle member = guitest::InToplevel(first);
          EXPECT_GE(member.y, head.y + head.height);
          EXPECT_GT(member.x, head.x);
        }
      }
      // The group's popups are indented from the ungrouped ones, as in the definition.
      EXPECT_GT(guitest::InToplevel(view.LabelOf(Find(window.get(), 1103))).x,
                guitest::InToplevel(view.LabelOf(Find(window.get(), 1110))).x);
    }
  }
  guitest::SetTextScale(1.0);
}

// A popup whose menu is full, at 0xFFFF items, shows every item and its chosen one: the view's
// item and sub-control loops end there instead of wrapping round.
TEST(ToolkitView, FullMenu_ComboHoldsEveryItem) {
  WindowPtr window = OpenPaneWindow();
  ControlRef popup = Find(window.get(), 1110);
  MenuRef menu = GetControlPopupMenuHandle(popup);
  ASSERT_NE(menu, nullptr);
  while (AppendMenuItemTextWithCFString(menu, CFSTR("Brightness"), 0, 0, nullptr) == noErr) {
  }
  ASSERT_EQ(CountMenuItems(menu), kPfMaxMenuItems);
  SetControl32BitMaximum(popup, kPfMaxMenuItems);
  SetControl32BitValue(popup, kPfMaxMenuItems);
  ToolkitGtkView view(window.get(), RootOf(window.get()));
  GtkComboBox* combo = GTK_COMBO_BOX(view.WidgetOf(popup));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_combo_box_get_model(combo), nullptr),
            int(kPfMaxMenuItems));
  EXPECT_EQ(gtk_combo_box_get_active(combo), int(kPfMaxMenuItems) - 1);
}

// A mnemonic goes on the first free key that starts a word, else on any free letter or digit;
// an underscore of the text stays one, and a text whose keys are all taken gets none.
TEST(ToolkitView, MnemonicTitle_FirstFreeKey) {
  struct Case {
    const char* text;
    const char* taken;
    const char* expected;
    const char* takenAfter;
  };
  const Case cases[] = {
      {"Economy Mode", "", "_Economy Mode", "e"},
      {"Economy Mode", "E", "Economy _Mode", "em"},
      {"Economy Mode", "em", "E_conomy Mode", "cem"},
      {"Save_As", "s", "Save___As", "as"},
      {"Über Ort", "", "_Über Ort", "ü"},
      {"ab", "ab", "ab", "ab"},
      {"エッジの種類:", "", "エッジの種類:", ""},  // no key to type for these letters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.taken);
    std::set<gunichar> used;
    for (const char* p = c.taken; *p != '\0'; ++p) used.insert(g_unichar_tolower(gunichar(*p)));
    EXPECT_EQ(ToolkitGtkView::MyMnemonicTitle(c.text, &used), c.expected);
    std::string after;
    for (gunichar key : used) after += g_unichar_to_utf8(key, nullptr) == 1 ? char(key) : '?';
    std::set<gunichar> expected;
    for (const gchar* p = c.takenAfter; *p != '\0'; p = g_utf8_next_char(p))
      expected.insert(g_utf8_get_char(p));
    EXPECT_EQ(used, expected);
  }
}

// With mnemonics on, every label and check box of the pane has one, no two share a key and
// none is a key of the window around the view; each key, pressed with Alt in the window,
// reaches its control: a popup takes the focus, a check box is ticked through the toolkit.
TEST(ToolkitView, Mnemonics_EveryControlOneKeyNoneReserved) {
  WindowPtr window = OpenPaneWindow();
  ToolkitGtkView view(window.get(), RootOf(window.get()));
  const std::vector<gunichar> reserved = {'p', 'c', 'v', 'g', 'j'};
  view.vUseMnemonics(reserved);
  Shown shown(view.widget());
  std::set<guint> keys;
  for (SInt32 id : {1110, 1103, 1303, 1203, 1107, 1307, 1207, 1012, 1011}) {
    SCOPED_TRACE(id);
    ControlRef control = Find(window.get(), id);
    GtkWidget* widget = view.WidgetOf(control);
    GtkWidget* label = view.LabelOf(control) != nullptr ? view.LabelOf(control)
                                                         : gtk_bin_get_child(GTK_BIN(widget));
    const guint key = gtk_label_get_mnemonic_keyval(GTK_LABEL(label));
    ASSERT_NE(key, guint(GDK_KEY_VoidSymbol));
    EXPECT_TRUE(keys.insert(gdk_keyval_to_lower(key)).second) << "shared key";
    for (gunichar taken : reserved) EXPECT_NE(gdk_keyval_to_unicode(key), taken);
    const SInt32 before = GetControl32BitValue(control);
    ASSERT_TRUE(gtk_window_mnemonic_activate(GTK_WINDOW(shown.toplevel), key, GDK_MOD1_MASK));
    guitest::Flush();
    if (GTK_IS_COMBO_BOX(widget)) {
      // The combo's own button takes the focus.
      GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(shown.toplevel));
      EXPECT_TRUE(focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget)));
    } else {
      // GTK shows the button pressed for a moment before it clicks.
      EXPECT_TRUE(guitest::RunUntil([&] { return GetControl32BitValue(control) == 1 - before; }));
    }
  }
  // The plain title stays the label's text.
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(view.LabelOf(Find(window.get(), 1110)))),
               "Brightness:");
}

// A conflict shows its icon and reason beside the control without moving anything; marked
// items keep their marks when the menu is rebuilt; taking the conflict away hides the icon.
TEST(ToolkitView, Conflicts_IconAndItemMarksWithoutMoving) {
  WindowPtr window = OpenPaneWindow();
  ToolkitGtkView view(window.get(), RootOf(window.get()));
  Shown shown(view.widget());
  ControlRef halftone = Find(window.get(), 1103);
  ControlRef econo = Find(window.get(), 1011);
  GtkWidget* icon = view.ConflictIconOf(halftone);
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(gtk_widget_get_child_visible(icon));
  std::vector<GdkRectangle> before;
  for (SInt32 id : {1110, 1103, 1303, 1011, 1012})
    before.push_back(guitest::InToplevel(view.WidgetOf(Find(window.get(), id))));

  view.vSetConflict(halftone, "Conflicts with Economy Mode");
  view.vSetConflict(econo, "Conflicts with Image Halftone");
  view.vSetItemConflicts(halftone, {false, true, false});
  guitest::RunUntil([] { return false; }, 100);
  EXPECT_TRUE(gtk_widget_get_child_visible(icon));
  EXPECT_TRUE(gtk_widget_get_mapped(icon));
  g_autofree gchar* tooltip = gtk_widget_get_tooltip_text(icon);
  EXPECT_STREQ(tooltip, "Conflicts with Economy Mode");
  EXPECT_STREQ(gtk_icon_name(icon), "dialog-warning-symbolic");
  EXPECT_STREQ(atk_object_get_description(gtk_widget_get_accessible(view.WidgetOf(econo))),
               "Conflicts with Image Halftone");
  EXPECT_EQ(view.MyItemConflicts(halftone), (std::vector<bool>{false, true, false}));
  std::size_t k = 0;
  for (SInt32 id : {1110, 1103, 1303, 1011, 1012}) {
    SCOPED_TRACE(id);
    const GdkRectangle now = guitest::InToplevel(view.WidgetOf(Find(window.get(), id)));
    EXPECT_TRUE(gdk_rectangle_equal(&now, &before[k++])) << "moved";
  }
  // The menu rebuilt with the same items keeps the marks.
  MenuRef menu = GetControlPopupMenuHandle(halftone);
  DeleteMenuItems(menu, 1, CountMenuItems(menu));
  for (const char* item : {"Normal", "Detail", "Smooth"})
    AppendMenuItemTextWithCFString(menu, Str(item).get(), 0, 0, nullptr);
  EXPECT_EQ(view.MyItemConflicts(halftone), (std::vector<bool>{false, true, false}));

  view.vSetConflict(halftone, "");
  EXPECT_FALSE(gtk_widget_get_child_visible(icon));
  EXPECT_EQ(gtk_widget_get_tooltip_text(icon), nullptr);
}

// A view detached from its window keeps its widgets, hidden, while that window goes. Bound to
// a window laid out alike, the same widgets show the new controls: their items, values,
// enabled and shown states, no conflict of the previous controls, and input reaches the new
// controls. A window laid out otherwise is refused and the widgets stay detached.
TEST(ToolkitView, Rebind_SameLayoutKeepsWidgets_OtherLayoutRefused) {
  struct Case {
    const char* name;
    std::function<void(WindowRef)> change;  // what differs in the next window
    bool kept;
  };
  const std::vector<Case> cases = {
      {"laid out alike", [](WindowRef) {}, true},
      {"a popup moved",
       [](WindowRef w) {
         Rect r{};
         GetControlBounds(Find(w, 1110), &r);
         r.left += 40;
         r.right += 40;
         SetControlBounds(Find(w, 1110), &r);
       },
       false},
      {"a popup without its title",
       [](WindowRef w) { SetControlTitleWithCFString(Find(w, 1103), Str("").get()); }, false},
      {"a check box in another container",
       [](WindowRef w) { EmbedControl(Find(w, 1011), RootOf(w)); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowPtr first = OpenPaneWindow();
    ToolkitGtkView view(first.get(), RootOf(first.get()));
    Shown shown(view.widget());
    GtkWidget* brightness = view.WidgetOf(Find(first.get(), 1110));
    GtkWidget* halftone = view.WidgetOf(Find(first.get(), 1103));
    GtkWidget* econo = view.WidgetOf(Find(first.get(), 1011));
    GtkWidget* econoIcon = view.ConflictIconOf(Find(first.get(), 1011));
    view.vSetConflict(Find(first.get(), 1011), "Conflicts with Image Halftone");
    view.vSetItemConflicts(Find(first.get(), 1103), {false, true, false});
    DisableControl(Find(first.get(), 1303));

    view.vDetach();
    EXPECT_FALSE(gtk_widget_get_visible(view.widget()));
    first.reset();  // the previous pane's window goes; the widgets stay
    guitest::Flush();
    EXPECT_TRUE(GTK_IS_COMBO_BOX(brightness));

    WindowPtr next = OpenPaneWindow();
    c.change(next.get());
    MenuRef menu = GetControlPopupMenuHandle(Find(next.get(), 1110));
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    for (const char* item : {"Darkest", "Normal", "Lightest", "Vivid"})
      AppendMenuItemTextWithCFString(menu, Str(item).get(), 0, 0, nullptr);
    SetControl32BitMaximum(Find(next.get(), 1110), 4);
    SetControl32BitValue(Find(next.get(), 1110), 4);
    SetControlVisibility(Find(next.get(), 1207), false, false);
    const bool kept = view.bRebind(next.get(), RootOf(next.get()));
    ASSERT_EQ(kept, c.kept);
    if (!kept) {
      EXPECT_FALSE(gtk_widget_get_visible(view.widget()));
      EXPECT_EQ(view.WidgetOf(Find(next.get(), 1110)), nullptr);
      // The caller's new view shows the window as it is.
      ToolkitGtkView fresh(next.get(), RootOf(next.get()));
      EXPECT_EQ(guitest::ComboItems(fresh.WidgetOf(Find(next.get(), 1110))).size(), 4u);
      continue;
    }
    guitest::Flush();
    EXPECT_TRUE(gtk_widget_get_visible(view.widget()));
    EXPECT_EQ(view.WidgetOf(Find(next.get(), 1110)), brightness);
    EXPECT_EQ(view.WidgetOf(Find(next.get(), 1103)), halftone);
    EXPECT_EQ(view.WidgetOf(Find(next.get(), 1011)), econo);
    EXPECT_EQ(guitest::ComboItems(brightness),
              (std::vector<std::string>{"Darkest", "Normal", "Lightest", "Vivid"}));
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(brightness)), 3);
    // Nothing of the previous controls' state: enabled, no conflict icon, no marked item.
    EXPECT_TRUE(gtk_widget_get_sensitive(view.WidgetOf(Find(next.get(), 1303))));
    EXPECT_FALSE(gtk_widget_get_visible(view.WidgetOf(Find(next.get(), 1207))));
    EXPECT_FALSE(gtk_widget_get_child_visible(econoIcon));
    EXPECT_EQ(gtk_widget_get_tooltip_text(econoIcon), nullptr);
    EXPECT_EQ(view.MyItemConflicts(Find(next.get(), 1103)), std::vector<bool>(3, false));
    // Input reaches the new controls, and the new controls' changes show.
    gtk_combo_box_set_active(GTK_COMBO_BOX(halftone), 2);
    EXPECT_EQ(GetControl32BitValue(Find(next.get(), 1103)), 3);
    SetControl32BitValue(Find(next.get(), 1011), 1);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(econo)));
    // The next window going takes the widgets with it, as for a view that never moved.
    next.reset();
    guitest::Flush();
    EXPECT_FALSE(view.bAlive());
  }
}
