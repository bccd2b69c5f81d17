// The profile settings window over the print dialog: a GTK dialog holding the toolkit's view,
// its keys, mnemonics and default button as GTK's own dialogs have them, and the reasons the
// fields' rules give for what they refused.
#include "gui/profile_window.h"

#include "edit_fields/edit_fields.h"
#include "host/bundle_strings.h"

namespace {

// The window's own texts; the title is a key of the bundle's strings table, the English text
// itself.
constexpr char kProfilesTitle[] = "Profile Settings";
constexpr char kReasonIconName[] = "dialog-warning-symbolic";
constexpr char kReasonProfileNameCharacter[] = "This character can't be used in a profile name.";
constexpr char kReasonFileNameCharacter[] =
    "File names take letters, digits and ! # $ % & ' ( ) - ^ _ ` { } ~ only.";
constexpr char kReasonProfileNameFull[] = "A profile name has at most 30 characters.";
constexpr char kReasonFileNameFull[] = "A file name has at most 12 characters.";
constexpr char kReasonFileNameShape[] =
    "A file name has 1 to 8 characters, then a period and up to 3 more.";
constexpr char kReasonFileNameEmpty[] = "A profile needs a file name.";
constexpr char kReasonDuplicate[] = "Another profile at this location has this file name.";

// The room inside buttons, fields and popups grows with the text, so that a larger text size
// keeps it (the theme's room is in pixels and stays as it is).
constexpr char kDialogStyleClass[] = "qv-profile-settings";
constexpr char kDialogCss[] =
    ".qv-profile-settings button, .qv-profile-settings entry,"
    " .qv-profile-settings combobox button {"
    " min-height: 1.8em; padding-top: 0.25em; padding-bottom: 0.25em; }";

// The window's frame around the view, as GTK's dialogs keep it.
constexpr int kDialogBorder = 12;
constexpr int kMessageSpacing = 6;

// The access key of each control with a title of its own, as the letter of the title that
// takes the underline; none of them clashes with another.
struct ProfileMnemonic {
  int element;
  char key;
};
constexpr ProfileMnemonic cstMnemonics[] = {
    {0, 'n'},  // Profile Name:
    {1, 'f'},  // File Name:
    {2, 'l'},  // Location:
    {kPSAddButton, 'a'},
    {kPSSelectedItemControl, 'e'},
    {kPSHostEntryControl, 'd'},
    {kPSCancelButton, 'c'},
    {kPSAcceptControl, 'o'},
};

// The title with an underline before the first letter key (either case); the title as it is
// when it has no such letter (a translation may not).
std::string MyWithMnemonic(const std::string& title, char key) {
  std::string escaped;
  for (char c : title) {
    escaped += c;
    if (c == '_') escaped += '_';
  }
  for (std::size_t k = 0; k < escaped.size(); ++k) {
    if (g_ascii_tolower(escaped[k]) == key) return escaped.insert(k, "_");
  }
  return escaped;
}

}  // namespace

bool ProfileWindow::bOpen(const std::string& bundleDir, GtkWindow* parent, std::string* error) {
  if (window_ != nullptr) return false;
  auto view = std::make_unique<ProfileSettingsView>();
  bundleDir_ = bundleDir;
  if (!view->bLoadBundle(bundleDir, error) ||
      (view->MyFillFromLatestMerge(kStoreRGB), !view->bOpen(0, error))) {
    return false;
  }
  view_ = std::move(view);
  // OK and Cancel end the view; the window closes once the click that ended it is over.
  view_->vOnEnd([this] {
    if (closeIdle_ != 0) return;
    closeIdle_ = g_idle_add(
        [](gpointer window) -> gboolean {
          auto* owner = static_cast<ProfileWindow*>(window);
          owner->closeIdle_ = 0;
          owner->vClose();
          return G_SOURCE_REMOVE;
        },
        this);
  });
  ControlRef root = nullptr;
  GetRootControl(view_->window(), &root);
  widgets_ = std::make_unique<ToolkitGtkView>(view_->window(), root);
  widgets_->vOnGone([this] { vClose(); });
  widgets_->vOnUserAction([this](ControlRef control) { vShowReasons(control); });

  // A dialog over the print dialog: its role, Escape and the default button are GTK's.
  window_ = gtk_dialog_new();
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), MyBundleText(bundleDir, kProfilesTitle).c_str());
  gtk_window_set_transient_for(GTK_WINDOW(window_), parent);
  gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(window_), TRUE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER_ON_PARENT);
  static GtkCssProvider* const css = [] {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kDialogCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return provider;
  }();
  (void)css;
  gtk_style_context_add_class(gtk_widget_get_style_context(window_), kDialogStyleClass);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(window_));
  gtk_container_set_border_width(GTK_CONTAINER(content), kDialogBorder);
  gtk_box_set_spacing(GTK_BOX(content), kMessageSpacing);
  gtk_box_pack_start(GTK_BOX(content), widgets_->widget(), TRUE, TRUE, 0);
  // The line that says why OK could not keep the list, or what the fields refused last.
  message_ = MyNewStatusLine("profile-message");
  gtk_box_pack_end(GTK_BOX(content), message_, FALSE, FALSE, 0);
  gtk_widget_show(message_);
  vDecorate();
  // Escape and the window's close button are Cancel.
  g_signal_connect_swapped(window_, "delete-event", G_CALLBACK(+[](gpointer self) {
                             static_cast<ProfileWindow*>(self)->vCancel();
                             return TRUE;
                           }),
                           this);
  gtk_widget_show(window_);
  return true;
}

GtkWidget* ProfileWindow::MyWidget(int element) const {
  return widgets_->WidgetOf(view_->element(element));
}

void ProfileWindow::vDecorate() {
  for (const ProfileMnemonic& mnemonic : cstMnemonics) {
    GtkWidget* widget = MyWidget(mnemonic.element);
    if (GTK_IS_BUTTON(widget)) {
      const std::string title = ToolkitGtkView::MyButtonText(widget);
      ToolkitGtkView::vSetButtonText(widget, MyWithMnemonic(title, mnemonic.key));
    } else if (GTK_IS_LABEL(widget)) {
      const std::string title = gtk_label_get_text(GTK_LABEL(widget));
      GtkWidget* target = gtk_label_get_mnemonic_widget(GTK_LABEL(widget));
      gtk_label_set_text_with_mnemonic(GTK_LABEL(widget),
                                       MyWithMnemonic(title, mnemonic.key).c_str());
      if (target != nullptr) gtk_label_set_mnemonic_widget(GTK_LABEL(widget), target);
    }
  }
  // The location popup has no title: its own label is empty and names nothing; the label
  // before it is its label.
  GtkWidget* location = MyWidget(kPSLocationControl);
  if (GtkWidget* own = widgets_->LabelOf(view_->element(kPSLocationControl));
      own != nullptr && own != MyWidget(2)) {
    gtk_label_set_mnemonic_widget(GTK_LABEL(own), nullptr);
  }
  AtkObject* locationAccessible = gtk_widget_get_accessible(location);
  AtkObject* labelAccessible = gtk_widget_get_accessible(MyWidget(2));
  atk_object_add_relationship(locationAccessible, ATK_RELATION_LABELLED_BY, labelAccessible);
  atk_object_add_relationship(labelAccessible, ATK_RELATION_LABEL_FOR, locationAccessible);
  // OK is the default button: Enter in a field presses it while it is enabled.
  GtkWidget* accept = MyWidget(kPSAcceptControl);
  gtk_widget_set_can_default(accept, TRUE);
  gtk_window_set_default(GTK_WINDOW(window_), accept);
  for (int field : {kPSProfileNameField, kPSFileNameField})
    gtk_entry_set_activates_default(GTK_ENTRY(MyWidget(field)), TRUE);
}

// Cancel as a click on the view's Cancel, so that the view ends as its button ends it; a
// window whose Cancel takes no click closes keeping nothing all the same.
void ProfileWindow::vCancel() {
  if (view_ == nullptr) return;
  if (PfUserClickControl(view_->element(kPSCancelButton)) != noErr ||
      view_->end() == ProfileViewEnd::kOpen) {
    vClose();
  }
}

const char* ProfileWindow::MyReason(ControlRef field) const {
  const EditFieldState& state = view_->custom()->editFieldState;
  const bool fileName = field == view_->element(kPSFileNameField);
  switch (state.lastRefusal) {
    case kEditRefusedCharacter:
      return fileName ? kReasonFileNameCharacter : kReasonProfileNameCharacter;
    case kEditRefusedFull:
      return fileName ? kReasonFileNameFull : kReasonProfileNameFull;
    case kEditRefusedShape:
      return kReasonFileNameShape;
    default:
      break;
  }
  if (!fileName) return nullptr;
  switch (state.fileNameVerdict) {
    case kEditFileNameDuplicate:
      return kReasonDuplicate;
    case kEditFileNameNot83:
      return *gtk_entry_get_text(GTK_ENTRY(MyWidget(kPSFileNameField))) == '\0'
                 ? kReasonFileNameEmpty
                 : kReasonFileNameShape;
    default:
      return nullptr;
  }
}

void ProfileWindow::vSetReason(int element, const char* reason) {
  GtkEntry* entry = GTK_ENTRY(MyWidget(element));
  const std::string text = reason != nullptr ? MyBundleText(bundleDir_, reason) : "";
  gtk_entry_set_icon_from_icon_name(entry, GTK_ENTRY_ICON_SECONDARY,
                                    reason != nullptr ? kReasonIconName : nullptr);
  gtk_entry_set_icon_tooltip_text(entry, GTK_ENTRY_ICON_SECONDARY,
                                  reason != nullptr ? text.c_str() : nullptr);
  atk_object_set_description(gtk_widget_get_accessible(GTK_WIDGET(entry)), text.c_str());
}

// After each action the selected entry takes what the fields and the location show, and a
// field's reason shows beside it until its next change; an action elsewhere (another row, a
// button) clears the reasons.
void ProfileWindow::vShowReasons(ControlRef control) {
  if (view_ == nullptr || window_ == nullptr) return;
  if (control == view_->element(kPSProfileNameField) ||
      control == view_->element(kPSFileNameField) ||
      control == view_->element(kPSLocationControl)) {
    view_->vAfterEdit();
  }
  const char* shown = nullptr;
  bool field = false;
  for (int element : {kPSProfileNameField, kPSFileNameField}) {
    if (control != view_->element(element)) continue;
    field = true;
    shown = MyReason(control);
    vSetReason(element, shown);
  }
  if (!field) {
    EditFieldState& state = view_->custom()->editFieldState;
    state.lastRefusal = kEditRefusalNone;
    state.fileNameVerdict = kEditFileNameAccepted;
    vSetReason(kPSProfileNameField, nullptr);
    vSetReason(kPSFileNameField, nullptr);
  }
  // A store that OK could not write says so until the next try.
  const std::string line = !view_->writeError().empty() ? view_->writeError()
                           : shown != nullptr           ? MyBundleText(bundleDir_, shown)
                                                        : "";
  gtk_label_set_text(GTK_LABEL(message_), line.c_str());
}

void ProfileWindow::vClose() {
  if (closeIdle_ != 0) g_source_remove(closeIdle_);
  closeIdle_ = 0;
  if (window_ != nullptr) {
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(window_));
    gtk_container_remove(GTK_CONTAINER(content), widgets_->widget());
    gtk_widget_destroy(window_);
    g_object_unref(window_);
    window_ = nullptr;
    message_ = nullptr;
  }
  widgets_.reset();
  view_.reset();
}
