/* A GTK 3 module of the start-up benchmark: it ends the process, exit value 0, as soon as the
 * first toplevel window is mapped, printing what of ours it loaded (gtk_start_objects.h), so
 * that a real application, which would run on, ends at its first window like the benchmark's
 * own. It ends the process at once, without the application's own exit handlers. */
#define _GNU_SOURCE
#include <unistd.h>

#include <gtk/gtk.h>

#include "gtk_start_objects.h"

static gboolean on_map_event(GSignalInvocationHint *hint, guint count, const GValue *values,
                             gpointer unused) {
  (void)hint;
  (void)unused;
  if (count < 1 || !G_VALUE_HOLDS_OBJECT(&values[0])) return TRUE;
  GObject *object = g_value_get_object(&values[0]);
  if (GTK_IS_WINDOW(object) && gtk_widget_is_toplevel(GTK_WIDGET(object))) {
    qv_print_watched_objects();
    _exit(0);
  }
  return TRUE;
}

G_MODULE_EXPORT void gtk_module_init(gint *argc, gchar ***argv) {
  (void)argc;
  (void)argv;
  g_type_class_ref(GTK_TYPE_WIDGET);
  g_signal_add_emission_hook(g_signal_lookup("map-event", GTK_TYPE_WIDGET), 0, on_map_event, NULL,
                             NULL);
}
