/* A small GTK 3 application for the start-up benchmark: it opens one window with a label and
 * ends as soon as the window is mapped, printing what of ours it loaded (gtk_start_objects.h). */
#define _GNU_SOURCE
#include <gtk/gtk.h>

#include "gtk_start_objects.h"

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
  qv_print_watched_objects();
  return 0;
}
