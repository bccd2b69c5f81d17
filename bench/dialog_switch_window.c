/* A small GTK 3 print-dialog program for the switch benchmark: it opens a GtkPrintUnixDialog on
 * the first of two queues, then selects the second and the first in turn through the dialog's
 * printer list, as a person's click does. Ready means: the printer selected with its options
 * loaded (GTK's notify::selected-printer), nothing of the dialog still waiting for a printer
 * (a widget named "pane-waiting" shown by a tab attached to the dialog), and the next frame of
 * the dialog painted. It prints one line per measure, in milliseconds:
 *   open MS      from showing the dialog until ready on the first queue
 *   show MS      with PAGE, from selecting the notebook page of that tab label (after the open)
 *                until ready; the switches then happen with that page shown
 *   switch MS    from selecting the other queue until ready on it, once per switch
 * and after each measure's line where its time goes:
 *   phases MEASURE SELECTED_MS FRAME_MS   from the measure's start until GTK selected the
 *                printer (notify::selected-printer), and until the first frame after that began
 * With DIALOG_SWITCH_LAYOUTS=FILE it appends each layout phase of the dialog's frame clock to
 * FILE, one line "MEASURE SIDE AT_MS LAYOUT_MS": the measure it falls in, "pane" with a module in
 * GTK3_MODULES or "plain", when the phase began after the measure's start and how long it took.
 * Under callgrind started with collection off, it counts the open's layout phases alone, each
 * dumped as a part of its own.
 * Usage: bench_dialog_switch_window FIRST SECOND SWITCHES [PAGE] */
#define _GNU_SOURCE
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include "gtk_start_objects.h"

enum { kPrinterNameColumn = 1 };

typedef struct {
  GtkWidget *dialog;
  const char *queues[2];
  int switches;
  int done;
  int target; /* index into queues of the printer awaited */
  gint64 start;
  gint64 selected; /* when GTK selected the printer awaited, and when the next frame began */
  gint64 frame;
  gboolean awaiting;
  const char *measure;
  const char *page; /* the tab label of the page shown after the open, or NULL */
} Run;

static void on_ready_painted(GdkFrameClock *clock, Run *run);

typedef struct {
  Run *run;
  FILE *out;
  const char *side;
  gint64 began;
} LayoutProbe;

static gboolean in_open(const LayoutProbe *probe) { return strcmp(probe->run->measure, "open") == 0; }

static void on_layout_begins(GdkFrameClock *clock, LayoutProbe *probe) {
  (void)clock;
  probe->began = g_get_monotonic_time();
  if (in_open(probe)) CALLGRIND_TOGGLE_COLLECT;
}

static void on_layout_ends(GdkFrameClock *clock, LayoutProbe *probe) {
  (void)clock;
  const gint64 now = g_get_monotonic_time();
  if (in_open(probe)) {
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT("layout");
  }
  fprintf(probe->out, "%s %s %.3f %.3f\n", probe->run->measure, probe->side,
          (double)(probe->began - probe->run->start) / 1e3, (double)(now - probe->began) / 1e3);
}

/* The first handler of the layout phase and the last: GTK's sizer connects to the phase
 * whenever a resize is queued, after the dialog's realisation. */
static void on_dialog_realized(GtkWidget *dialog, LayoutProbe *probe) {
  GdkFrameClock *clock = gtk_widget_get_frame_clock(dialog);
  g_signal_connect(clock, "layout", G_CALLBACK(on_layout_begins), probe);
  g_signal_connect_after(clock, "layout", G_CALLBACK(on_layout_ends), probe);
}

static void start_layout_probe(Run *run, const char *path) {
  static LayoutProbe probe;
  probe.run = run;
  probe.out = fopen(path, "a");
  if (probe.out == NULL) {
    perror(path);
    exit(1);
  }
  const char *modules = g_getenv("GTK3_MODULES");
  probe.side = modules != NULL && *modules != '\0' ? "pane" : "plain";
  g_signal_connect(run->dialog, "realize", G_CALLBACK(on_dialog_realized), &probe);
}

typedef struct {
  GType type;
  const char *name;
  GtkWidget *found;
} Search;

static GtkWidget *find_widget(GtkWidget *root, GType type, const char *name);

/* Internal children too: the dialog's own boxes hold its printer list and its notebook. */
static void search_child(GtkWidget *child, gpointer data) {
  Search *search = data;
  if (search->found == NULL) search->found = find_widget(child, search->type, search->name);
}

/* The first widget under root named name, or with no name given, the first of the type. */
static GtkWidget *find_widget(GtkWidget *root, GType type, const char *name) {
  if (name == NULL ? G_TYPE_CHECK_INSTANCE_TYPE(root, type)
                   : strcmp(gtk_widget_get_name(root), name) == 0)
    return root;
  if (!GTK_IS_CONTAINER(root)) return NULL;
  Search search = {type, name, NULL};
  gtk_container_forall(GTK_CONTAINER(root), search_child, &search);
  return search.found;
}

static GtkWidget *find_named(GtkWidget *root, const char *name) {
  return find_widget(root, G_TYPE_NONE, name);
}

static gboolean is_selected(Run *run) {
  GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(run->dialog));
  return printer != NULL && strcmp(gtk_printer_get_name(printer), run->queues[run->target]) == 0;
}

/* Waits until nothing waits for the printer, then for the next painted frame. */
static gboolean check_ready(gpointer data) {
  Run *run = data;
  GtkWidget *waiting = find_named(run->dialog, "pane-waiting");
  if (!is_selected(run) || (waiting != NULL && gtk_widget_is_visible(waiting))) return G_SOURCE_CONTINUE;
  GdkFrameClock *clock = gtk_widget_get_frame_clock(run->dialog);
  g_signal_connect(clock, "after-paint", G_CALLBACK(on_ready_painted), run);
  gtk_widget_queue_draw(run->dialog);
  return G_SOURCE_REMOVE;
}

static void on_frame_after_selection(GdkFrameClock *clock, Run *run) {
  g_signal_handlers_disconnect_by_func(clock, G_CALLBACK(on_frame_after_selection), run);
  run->frame = g_get_monotonic_time();
}

static void on_selected_printer(GObject *dialog, GParamSpec *pspec, Run *run) {
  (void)pspec;
  if (!run->awaiting || !is_selected(run)) return;
  run->awaiting = FALSE;
  run->selected = g_get_monotonic_time();
  run->frame = 0;
  g_signal_connect(gtk_widget_get_frame_clock(GTK_WIDGET(dialog)), "before-paint",
                   G_CALLBACK(on_frame_after_selection), run);
  g_timeout_add(1, check_ready, run);
}

static gboolean select_next(gpointer data) {
  Run *run = data;
  run->target = 1 - run->target;
  GtkTreeView *view = GTK_TREE_VIEW(find_widget(run->dialog, GTK_TYPE_TREE_VIEW, NULL));
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gchar *name = NULL;
    gtk_tree_model_get(model, &iter, kPrinterNameColumn, &name, -1);
    const gboolean match = name != NULL && strcmp(name, run->queues[run->target]) == 0;
    g_free(name);
    if (match) {
      run->measure = "switch";
      run->awaiting = TRUE;
      run->start = g_get_monotonic_time();
      GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
      gtk_tree_view_set_cursor(view, path, NULL, FALSE);
      gtk_tree_path_free(path);
      return G_SOURCE_REMOVE;
    }
  }
  fprintf(stderr, "no queue %s in the dialog's list\n", run->queues[run->target]);
  exit(1);
}

/* Shows the notebook page whose tab label reads run->page, as a click on the tab does. */
static gboolean show_page(gpointer data) {
  Run *run = data;
  GtkNotebook *notebook = GTK_NOTEBOOK(find_widget(run->dialog, GTK_TYPE_NOTEBOOK, NULL));
  for (int i = 0; i < gtk_notebook_get_n_pages(notebook); ++i) {
    GtkWidget *label = gtk_notebook_get_tab_label(notebook, gtk_notebook_get_nth_page(notebook, i));
    if (label == NULL || !GTK_IS_LABEL(label) || strcmp(gtk_label_get_text(GTK_LABEL(label)), run->page) != 0)
      continue;
    run->measure = "show";
    run->start = g_get_monotonic_time();
    gtk_notebook_set_current_page(notebook, i);
    g_timeout_add(1, check_ready, run);
    return G_SOURCE_REMOVE;
  }
  fprintf(stderr, "no page %s in the dialog\n", run->page);
  exit(1);
}

static void on_ready_painted(GdkFrameClock *clock, Run *run) {
  g_signal_handlers_disconnect_by_func(clock, G_CALLBACK(on_ready_painted), run);
  const double ms = (double)(g_get_monotonic_time() - run->start) / 1e3;
  GtkWidget *tab = find_named(run->dialog, "color-options-tab");
  printf("%s %.3f %d\n", run->measure, ms, tab != NULL && gtk_widget_is_visible(tab));
  if (strcmp(run->measure, "show") != 0)
    printf("phases %s %.3f %.3f\n", run->measure, (double)(run->selected - run->start) / 1e3,
           (double)(run->frame - run->start) / 1e3);
  if (run->page != NULL && strcmp(run->measure, "open") == 0) {
    g_idle_add(show_page, run);
    return;
  }
  if (run->done++ == run->switches) {
    gtk_main_quit();
    return;
  }
  g_idle_add(select_next, run);
}

static gboolean give_up(gpointer unused) {
  (void)unused;
  fprintf(stderr, "the dialog was not ready in time\n");
  exit(1);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: %s FIRST SECOND SWITCHES [PAGE]\n", argv[0]);
    return 2;
  }
  Run run = {.queues = {argv[1], argv[2]},
             .switches = atoi(argv[3]),
             .measure = "open",
             .page = argc == 5 ? argv[4] : NULL};
  GtkPrintSettings *settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, run.queues[0]);
  run.dialog = gtk_print_unix_dialog_new("Print", NULL);
  gtk_print_unix_dialog_set_settings(GTK_PRINT_UNIX_DIALOG(run.dialog), settings);
  g_object_unref(settings);
  g_signal_connect(run.dialog, "notify::selected-printer", G_CALLBACK(on_selected_printer), &run);
  g_timeout_add_seconds(60, give_up, NULL);
  const char *layouts = g_getenv("DIALOG_SWITCH_LAYOUTS");
  if (layouts != NULL && *layouts != '\0') start_layout_probe(&run, layouts);
  run.awaiting = TRUE;
  run.start = g_get_monotonic_time();
  gtk_widget_show(run.dialog);
  gtk_main();
  qv_print_watched_objects();
  return 0;
}
