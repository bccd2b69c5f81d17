/* Opens GTK's print dialog on the CUPS server's queue named on the command line and, once that
 * queue is selected, prints the titles of the dialog's visible tabs, one a line: as soon as a tab
 * of the title given shows, or without a title once GTK has settled for a second. At the
 * deadline it prints what is there. Exits 0 when it printed, 1 when the queue was never
 * selected.
 *   print_dialog_tabs QUEUE [TITLE] */
#include <stdio.h>
#include <string.h>

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

static const guint kDeadlineSeconds = 30;
static const guint kPollMilliseconds = 100;
static const guint kSettlePolls = 10;

static const char *queue;
static const char *wanted;
static GtkWidget *selected_dialog;
static guint polls;
static int status = 1;

/* Appends the titles of the visible tabs below widget to titles, one a line. */
static void collect_tabs(GtkWidget *widget, gpointer titles) {
  if (GTK_IS_NOTEBOOK(widget)) {
    GtkNotebook *notebook = GTK_NOTEBOOK(widget);
    for (gint i = 0; i < gtk_notebook_get_n_pages(notebook); ++i) {
      GtkWidget *page = gtk_notebook_get_nth_page(notebook, i);
      const char *title = gtk_notebook_get_tab_label_text(notebook, page);
      if (gtk_widget_get_visible(page))
        g_string_append_printf(titles, "%s\n", title != NULL ? title : "");
    }
    return;
  }
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), collect_tabs, titles);
}

/* Prints the tabs and ends; at the deadline also when the wanted one never showed. */
static void print_tabs_and_quit(const GString *titles) {
  fputs(titles->str, stdout);
  status = 0;
  gtk_main_quit();
}

static gboolean on_poll(gpointer unused) {
  (void)unused;
  GString *titles = g_string_new(NULL);
  collect_tabs(selected_dialog, titles);
  gboolean shown = FALSE;
  if (wanted != NULL) {
    gchar *line = g_strconcat("\n", wanted, "\n", NULL);
    gchar *lines = g_strconcat("\n", titles->str, NULL);
    shown = strstr(lines, line) != NULL;
    g_free(lines);
    g_free(line);
  }
  ++polls;
  const gboolean done = shown || (wanted == NULL && polls >= kSettlePolls);
  if (done) print_tabs_and_quit(titles);
  g_string_free(titles, TRUE);
  return done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

static void on_selected_printer(GObject *dialog, GParamSpec *pspec, gpointer unused) {
  (void)pspec;
  (void)unused;
  GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog));
  if (printer != NULL && strcmp(gtk_printer_get_name(printer), queue) == 0) {
    g_signal_handlers_disconnect_by_func(dialog, on_selected_printer, NULL);
    selected_dialog = GTK_WIDGET(dialog);
    g_timeout_add(kPollMilliseconds, on_poll, NULL);
  }
}

static gboolean on_deadline(gpointer unused) {
  (void)unused;
  if (selected_dialog != NULL) {
    GString *titles = g_string_new(NULL);
    collect_tabs(selected_dialog, titles);
    print_tabs_and_quit(titles);
    g_string_free(titles, TRUE);
  } else {
    fprintf(stderr, "print_dialog_tabs: %s was not selected\n", queue);
    gtk_main_quit();
  }
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: print_dialog_tabs QUEUE [TITLE]\n");
    return 2;
  }
  queue = argv[1];
  wanted = argc == 3 ? argv[2] : NULL;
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
