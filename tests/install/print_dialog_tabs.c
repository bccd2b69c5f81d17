/* Opens GTK's print dialog on the CUPS server's queue named on the command line and, once that
 * queue is selected and GTK has settled, prints the titles of the dialog's tabs, one a line.
 * Exits 0 then, 1 when the queue is not selected within the deadline.
 *   print_dialog_tabs QUEUE */
#include <stdio.h>
#include <string.h>

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

static const guint kDeadlineSeconds = 20;
static const guint kSettleMilliseconds = 1000;

static const char *queue;
static int status = 1;

static void collect_tabs(GtkWidget *widget, gpointer unused) {
  (void)unused;
  if (GTK_IS_NOTEBOOK(widget)) {
    GtkNotebook *notebook = GTK_NOTEBOOK(widget);
    for (gint i = 0; i < gtk_notebook_get_n_pages(notebook); ++i) {
      GtkWidget *page = gtk_notebook_get_nth_page(notebook, i);
      const char *title = gtk_notebook_get_tab_label_text(notebook, page);
      if (gtk_widget_get_visible(page)) printf("%s\n", title != NULL ? title : "");
    }
    return;
  }
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), collect_tabs, NULL);
}

static gboolean on_settled(gpointer dialog) {
  collect_tabs(GTK_WIDGET(dialog), NULL);
  status = 0;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static void on_selected_printer(GObject *dialog, GParamSpec *spec, gpointer unused) {
  (void)spec;
  (void)unused;
  GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog));
  if (printer != NULL && strcmp(gtk_printer_get_name(printer), queue) == 0) {
    g_signal_handlers_disconnect_by_func(dialog, on_selected_printer, NULL);
    g_timeout_add(kSettleMilliseconds, on_settled, dialog);
  }
}

static gboolean on_deadline(gpointer unused) {
  (void)unused;
  fprintf(stderr, "print_dialog_tabs: %s was not selected\n", queue);
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    fprintf(stderr, "usage: print_dialog_tabs QUEUE\n");
    return 2;
  }
  queue = argv[1];
  GtkWidget *dialog = gtk_print_unix_dialog_new("Print", NULL);
  GtkPrintSettings *settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, queue);
  gtk_print_unix_dialog_set_settings(GTK_PRINT_UNIX_DIALOG(dialog), settings);
  g_object_unref(settings);
  g_signal_connect(dialog, "notify::selected-printer", G_CALLBACK(on_selected_printer), NULL);
  gtk_widget_show(dialog);
  g_timeout_add_seconds(kDeadlineSeconds, on_deadline, NULL);
  gtk_main();
  gtk_widget_destroy(dialog);
  return status;
}
