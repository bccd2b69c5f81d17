// The GUI suites' environment: Xvfb and GTK for the whole test process.
#include "gui_environment.h"

#include <gdk/gdkx.h>

#include "child_process.h"

#include <chrono>

namespace guitest {

namespace {

std::unique_ptr<xtest::XServer>& MyServer() {
  static auto* server = new std::unique_ptr<xtest::XServer>();
  return *server;
}

void vCollect(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit) {
  visit(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  // Internal children too (a dialog's own boxes), so that a tab's content is found.
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        vCollect(child, *static_cast<const std::function<void(GtkWidget*)>*>(data));
      },
      const_cast<std::function<void(GtkWidget*)>*>(&visit));
}

}  // namespace

xtest::XServer* Server() {
  return MyServer().get();
}

void Flush() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Flush();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    g_usleep(10000);
  }
}

GtkWidget* FindNamed(GtkWidget* root, const std::string& name) {
  GtkWidget* found = nullptr;
  vCollect(root, [&](GtkWidget* widget) {
    if (found == nullptr && name == gtk_widget_get_name(widget)) found = widget;
  });
  return found;
}

std::vector<GtkWidget*> FindAll(GtkWidget* root, GType type) {
  std::vector<GtkWidget*> all;
  vCollect(root, [&](GtkWidget* widget) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) all.push_back(widget);
  });
  return all;
}

std::vector<std::string> ComboItems(GtkWidget* combo) {
  std::vector<std::string> items;
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gchar* text = nullptr;
    gtk_tree_model_get(model, &iter, 0, &text, -1);
    items.emplace_back(text != nullptr ? text : "");
    g_free(text);
  }
  return items;
}

GdkRectangle InToplevel(GtkWidget* widget) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &x, &y);
  return GdkRectangle{x, y, allocation.width, allocation.height};
}

bool bNotClipped(GtkWidget* widget, std::string* why) {
  int minimumWidth = 0, naturalWidth = 0, minimumHeight = 0, naturalHeight = 0;
  gtk_widget_get_preferred_width(widget, &minimumWidth, &naturalWidth);
  gtk_widget_get_preferred_height_for_width(widget, gtk_widget_get_allocated_width(widget),
                                            &minimumHeight, &naturalHeight);
  // The preferred sizes include the widget's margins, its allocation doesn't.
  const int width = gtk_widget_get_allocated_width(widget) + gtk_widget_get_margin_start(widget) +
                    gtk_widget_get_margin_end(widget);
  const int height = gtk_widget_get_allocated_height(widget) + gtk_widget_get_margin_top(widget) +
                     gtk_widget_get_margin_bottom(widget);
  if (width >= minimumWidth && height >= minimumHeight) return true;
  *why = std::string(gtk_widget_get_name(widget)) + " is " + std::to_string(width) + "x" +
         std::to_string(height) + ", needs " + std::to_string(minimumWidth) + "x" +
         std::to_string(minimumHeight);
  return false;
}

bool bScreenshot(GtkWidget* toplevel, const std::string& path) {
  Flush();
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (window == nullptr) return false;
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                 gdk_window_get_height(window));
  if (pixbuf == nullptr) return false;
  const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

namespace {

constexpr char kXdotool[] = "/usr/bin/xdotool";

bool bRunXdotool(std::vector<std::string> args) {
  args.insert(args.begin(), kXdotool);
  const childproc::ProgramRun run = childproc::RunProgram(args);
  if (run.exitCode != 0) ADD_FAILURE() << "xdotool: " << run.out << run.err;
  return run.exitCode == 0;
}

}  // namespace

bool bXClick(GtkWidget* widget) {
  // A page just shown is laid out and drawn when GTK next runs; its place is known after that.
  const bool placed = RunUntil([&] {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    return gtk_widget_get_mapped(widget) && allocation.x >= 0 && allocation.width > 1;
  });
  if (!placed) ADD_FAILURE() << gtk_widget_get_name(widget) << " is not on the screen";
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  int originX = 0, originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(toplevel), &originX, &originY);
  const GdkRectangle at = InToplevel(widget);
  const int x = originX + at.x + at.width / 2, y = originY + at.y + at.height / 2;
  return bRunXdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

bool bXFocusWindow(GtkWidget* toplevel) {
  Flush();
  const auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(toplevel));
  return bRunXdotool({"windowfocus", std::to_string(xid)});
}

bool bXKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args{"key", "--delay", "20"};
  args.insert(args.end(), keys.begin(), keys.end());
  return bRunXdotool(args);
}

bool bXType(const std::string& text) {
  return bRunXdotool({"type", "--delay", "20", text});
}

void SetTextScale(double scale) {
  // What GDK_DPI_SCALE does at start-up, applied to a running process: the font resolution.
  g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", int(96 * scale * 1024), nullptr);
  Flush();
}

void Environment::SetUp() {
  MyServer() = std::make_unique<xtest::XServer>();
  ASSERT_TRUE(MyServer()->ready()) << MyServer()->log();
  MyServer()->ApplyToProcess();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK cannot open " << MyServer()->display();
}

void Environment::TearDown() {
  // GTK keeps its display connection to the end of the process; the server goes first, which
  // GTK only notices if it still draws (it does not, once the tests are over).
  MyServer().reset();
}

}  // namespace guitest

// GTK's libraries keep no frame pointers: under AddressSanitizer allocations are traced with the
// slow unwinder, so that a leak report (and a suppression) names the library that allocated.
// ASAN_OPTIONS from the environment still apply on top. A suite may preload nss_wrapper ahead
// of the sanitizer's runtime; that order is intended.
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0:verify_asan_link_order=0";
}

namespace {
// Registered at load: every test process of the GUI suites has its X server.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new guitest::Environment());
}  // namespace
