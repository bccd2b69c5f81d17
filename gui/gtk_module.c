/* The GTK 3 module "colorpane": loaded into every GTK 3 application that names it, it only
 * watches for print dialogs. When a print dialog is first shown, it starts loading the Color
 * Options tab's object (and with it the platform library, CUPS's PPD code and, later, the device
 * query) off the main loop; when a print dialog first selects a queue of the CUPS server, it
 * attaches the tab to that dialog. Anything that fails here leaves
 * the dialog as it is without the module, with one line on standard error. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

/* Where the tab's object is, relative to this module's folder: in a build tree, else where it
 * is installed (below any prefix). */
static const char kTabObjectFromModule[] = QV_TAB_OBJECT_FROM_MODULE;
static const char kInstalledTabObjectFromModule[] = QV_INSTALLED_TAB_OBJECT_FROM_MODULE;
static const char kAttachSymbol[] = "colorpane_tab_attach";
/* The dialog's data key that marks a dialog the module watches. */
static const char kSeenKey[] = "colorpane-module-seen";
/* The type of GTK's print backend whose printers are the CUPS server's queues. */
static const char kCupsBackendType[] = "GtkPrintBackendCups";

typedef int (*AttachFunction)(GtkPrintUnixDialog *dialog);

static AttachFunction attach_tab;
static gboolean load_tried;
/* The tab's object is opened on a thread of its own when a print dialog is first shown, so that
 * its loading and relocation don't hold up GTK's main loop; the first CUPS queue's selection
 * takes the result. Its static initialisers touch neither GTK nor GLib. */
static GThread *loader;

typedef struct {
  gchar *path;
  void *handle;   /* null when it could not be opened */
  gchar *error;   /* dlerror's words then: they are the opening thread's own */
} OpenedObject;

static void add_child(GtkWidget *child, gpointer list) {
  *(GList **)list = g_list_prepend(*(GList **)list, child);
}

static gboolean is_cups_queue(GtkPrinter *printer) {
  GtkPrintBackend *backend = printer != NULL ? gtk_printer_get_backend(printer) : NULL;
  return backend != NULL && strcmp(G_OBJECT_TYPE_NAME(backend), kCupsBackendType) == 0;
}

/* The tab object's path: where a build tree lays it out from the module, else the installed
 * one (also when neither exists, so that the message names the installed path). */
static gchar *tab_object_path(void) {
  Dl_info self;
  if (dladdr((void *)is_cups_queue, &self) == 0 || self.dli_fname == NULL)
    return g_strdup(kInstalledTabObjectFromModule);
  gchar *dir = g_path_get_dirname(self.dli_fname);
  gchar *path = g_canonicalize_filename(kTabObjectFromModule, dir);
  if (!g_file_test(path, G_FILE_TEST_IS_REGULAR)) {
    g_free(path);
    path = g_canonicalize_filename(kInstalledTabObjectFromModule, dir);
  }
  g_free(dir);
  return path;
}

static gpointer open_tab_object(gpointer unused) {
  (void)unused;
  OpenedObject *opened = g_new0(OpenedObject, 1);
  opened->path = tab_object_path();
  opened->handle = dlopen(opened->path, RTLD_NOW | RTLD_LOCAL);
  if (opened->handle == NULL) opened->error = g_strdup(dlerror());
  return opened;
}

/* Starts opening the tab's object, once per process; where no thread can be made, the first
 * CUPS queue opens it. */
static void start_loading_tab(void) {
  if (loader != NULL || load_tried) return;
  loader = g_thread_try_new("colorpane-load", open_tab_object, NULL, NULL);
}

/* The tab's entry, once per process; null when it can't be had (said once). */
static AttachFunction load_tab(void) {
  if (load_tried) return attach_tab;
  load_tried = TRUE;
  OpenedObject *opened = loader != NULL ? g_thread_join(loader) : open_tab_object(NULL);
  loader = NULL;
  if (opened->handle == NULL) {
    fprintf(stderr, "colorpane: no Color Options tab: %s\n", opened->error);
  } else {
    attach_tab = (AttachFunction)dlsym(opened->handle, kAttachSymbol);
    if (attach_tab == NULL) {
      fprintf(stderr, "colorpane: no Color Options tab: %s has no %s\n", opened->path,
              kAttachSymbol);
      dlclose(opened->handle);
    }
  }
  g_free(opened->path);
  g_free(opened->error);
  g_free(opened);
  return attach_tab;
}

static void on_selected_printer(GObject *object, GParamSpec *property, gpointer unused);
static void on_listed_printer(GtkTreeSelection *selection, gpointer dialog);

/* The first CUPS queue of the dialog attaches the tab, which follows the dialog itself from
 * then on. */
static void attach_to(GtkPrintUnixDialog *dialog, GtkTreeSelection *list) {
  g_signal_handlers_disconnect_by_func(dialog, (gpointer)on_selected_printer, NULL);
  if (list != NULL) g_signal_handlers_disconnect_by_func(list, (gpointer)on_listed_printer, dialog);
  AttachFunction attach = load_tab();
  if (attach != NULL) attach(dialog);
}

/* The dialog's printer list: the selection of its tree view whose model has a column of
 * objects (its printers); null when none is found. */
static GtkTreeSelection *printer_list(GtkWidget *widget) {
  if (GTK_IS_TREE_VIEW(widget)) {
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(widget));
    for (gint column = 0; model != NULL && column < gtk_tree_model_get_n_columns(model); ++column)
      if (g_type_is_a(gtk_tree_model_get_column_type(model, column), G_TYPE_OBJECT))
        return gtk_tree_view_get_selection(GTK_TREE_VIEW(widget));
  }
  if (!GTK_IS_CONTAINER(widget)) return NULL;
  GList *children = NULL;
  gtk_container_forall(GTK_CONTAINER(widget), add_child, &children);
  GtkTreeSelection *found = NULL;
  for (GList *c = children; c != NULL && found == NULL; c = c->next) found = printer_list(c->data);
  g_list_free(children);
  return found;
}

/* A printer chosen in the list: a CUPS queue attaches the tab at once, so that its details are
 * fetched while GTK reads its own. */
static void on_listed_printer(GtkTreeSelection *selection, gpointer dialog) {
  GtkTreeModel *model = NULL;
  GtkTreeIter row;
  if (!gtk_tree_selection_get_selected(selection, &model, &row)) return;
  gboolean queue = FALSE;
  for (gint column = 0; column < gtk_tree_model_get_n_columns(model) && !queue; ++column) {
    if (!g_type_is_a(gtk_tree_model_get_column_type(model, column), G_TYPE_OBJECT)) continue;
    GObject *object = NULL;
    gtk_tree_model_get(model, &row, column, &object, -1);
    queue = object != NULL && GTK_IS_PRINTER(object) && is_cups_queue(GTK_PRINTER(object));
    if (object != NULL) g_object_unref(object);
  }
  if (queue) attach_to(GTK_PRINT_UNIX_DIALOG(dialog), selection);
}

/* The dialog's selected printer, where no list told of it before. */
static void on_selected_printer(GObject *object, GParamSpec *property, gpointer unused) {
  (void)property;
  (void)unused;
  GtkPrintUnixDialog *dialog = GTK_PRINT_UNIX_DIALOG(object);
  if (!is_cups_queue(gtk_print_unix_dialog_get_selected_printer(dialog))) return;
  attach_to(dialog, printer_list(GTK_WIDGET(dialog)));
}

/* Every widget mapped in the process: a print dialog, the first time it is shown, is watched
 * for its selected printer. (GObject's "notify" takes no emission hooks.) */
static gboolean on_map(GSignalInvocationHint *hint, guint count, const GValue *values,
                       gpointer unused) {
  (void)hint;
  (void)unused;
  if (count < 1 || !G_VALUE_HOLDS_OBJECT(&values[0])) return TRUE;
  GObject *object = g_value_get_object(&values[0]);
  if (object == NULL || !GTK_IS_PRINT_UNIX_DIALOG(object) ||
      g_object_get_data(object, kSeenKey) != NULL)
    return TRUE;
  g_object_set_data(object, kSeenKey, GINT_TO_POINTER(1));
  start_loading_tab();
  g_signal_connect(object, "notify::selected-printer", G_CALLBACK(on_selected_printer), NULL);
  GtkTreeSelection *list = printer_list(GTK_WIDGET(object));
  if (list != NULL) g_signal_connect(list, "changed", G_CALLBACK(on_listed_printer), object);
  on_selected_printer(object, NULL, NULL);
  return TRUE;
}

G_MODULE_EXPORT void gtk_module_init(gint *argc, gchar ***argv) {
  (void)argc;
  (void)argv;
  static gulong hook;
  if (hook != 0) return;
  /* GTK makes the widget class with its first widget; its signals exist from then on. */
  g_type_class_ref(GTK_TYPE_WIDGET);
  hook = g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, NULL,
                                    NULL);
}
