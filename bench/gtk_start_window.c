/* A small GTK 3 application for the start-up benchmark: it opens one window with a label and
 * ends as soon as the window is mapped. Before it ends it prints, one a line, the loaded objects
 * whose name holds "colorpane" or "qvplatform" or "libcups" or "netsnmp", so that a run can be
 * checked for what GTK's module list brought in. */
#define _GNU_SOURCE
#include <link.h>
#include <stdio.h>
#include <string.h>

#include <gtk/gtk.h>

static const char *const kWatched[] = {"colorpane", "qvplatform", "libcups", "netsnmp"};

static int print_watched(struct dl_phdr_info *info, size_t size, void *unused) {
  (void)size;
  (void)unused;
  for (size_t i = 0; i < sizeof kWatched / sizeof kWatched[0]; ++i) {
    if (info->dlpi_name != NULL && strstr(info->dlpi_name, kWatched[i]) != NULL) {
      printf("%s\n", info->dlpi_name);
      break;
    }
  }
  return 0;
}

static gboolean on_mapped(GtkWidget *window, GdkEvent *event, gpointer unused) {
  (void)window;
  (void)event;
  (void)unused;
  gtk_main_quit();
  return FALSE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Start");
  gtk_container_add(GTK_CONTAINER(window), gtk_label_new("A window of the start-up benchmark"));
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  dl_iterate_phdr(print_watched, NULL);
  return 0;
}
