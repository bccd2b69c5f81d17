// The profile settings window over the print dialog.
#include "gui/profile_window.h"

#include "host/bundle_strings.h"

namespace {

// The window's title: a key of the bundle's strings table, the English text itself.
constexpr char kProfilesTitle[] = "Profile Settings";

}  // namespace

bool ProfileWindow::bOpen(const std::string& bundleDir, GtkWindow* parent, std::string* error) {
  if (window_ != nullptr) return false;
  auto view = std::make_unique<ProfileSettingsView>();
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
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), MyBundleText(bundleDir, kProfilesTitle).c_str());
  gtk_window_set_transient_for(GTK_WINDOW(window_), parent);
  gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
  gtk_container_set_border_width(GTK_CONTAINER(window_), 12);
  gtk_container_add(GTK_CONTAINER(window_), widgets_->widget());
  g_signal_connect_swapped(window_, "delete-event", G_CALLBACK(+[](gpointer self) {
                             static_cast<ProfileWindow*>(self)->vClose();
                             return TRUE;
                           }),
                           this);
  gtk_widget_show(window_);
  return true;
}

void ProfileWindow::vClose() {
  if (closeIdle_ != 0) g_source_remove(closeIdle_);
  closeIdle_ = 0;
  if (window_ != nullptr) {
    gtk_container_remove(GTK_CONTAINER(window_), widgets_->widget());
    gtk_widget_destroy(window_);
    g_object_unref(window_);
    window_ = nullptr;
  }
  widgets_.reset();
  view_.reset();
}
