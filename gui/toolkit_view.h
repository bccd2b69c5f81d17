// The GTK face of the toolkit: renders the controls below one toolkit control as GTK 3 widgets,
// keeps them in step with the toolkit through its observer interface, and turns what a person
// does to the widgets into the toolkit's user actions. The toolkit stays the only state.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Platform.h"

// One toolkit control as widgets: its main widget (combo box, check button, entry, tree view,
// button, label, or a grid for a container), a popup's label, and the widget that the layout
// places (the scrolled window around a tree view, else the main widget).
struct ToolkitWidgets;

class ToolkitGtkView {
 public:
  // Mirrors the controls below root (a window's root control, or a pane inside it). The view's
  // widget is a grid laid out from the controls' bounds.
  ToolkitGtkView(WindowRef window, ControlRef root);
  // The same with mnemonics from the start, none of reserved (as vUseMnemonics gives them).
  ToolkitGtkView(WindowRef window, ControlRef root, const std::vector<gunichar>* reserved);
  ~ToolkitGtkView();
  ToolkitGtkView(const ToolkitGtkView&) = delete;
  ToolkitGtkView& operator=(const ToolkitGtkView&) = delete;

  GtkWidget* widget() const { return grid_; }

  // Lets the toolkit window go while the widgets stay: they are hidden and bound to no control
  // (a person's input reaches nothing) until bRebind gives them another window's controls.
  void vDetach();
  // Binds a detached view to the controls below root of window. When these are laid out as the
  // controls that the view showed before (the same tree of controls with the same kinds,
  // bounds and titled popups) the widgets stay, show the new controls' titles, items, values,
  // enabled and shown states, with no conflict shown, and are shown again: true. Otherwise the
  // view stays detached (false), to be replaced by a new view of window.
  bool bRebind(WindowRef window, ControlRef root);
  // The main widget of a control below the root; null for one the view doesn't show.
  GtkWidget* WidgetOf(ControlRef control) const;
  // The label widget of a popup with a title (or of a control that a static text labels).
  GtkWidget* LabelOf(ControlRef control) const;
  // True while the toolkit window and the root control live.
  bool bAlive() const { return window_ != nullptr; }
  // Called once when the toolkit window or the root control is disposed.
  void vOnGone(std::function<void()> callback) { onGone_ = std::move(callback); }
  // Called after each user action that a widget passed to the toolkit, with its control.
  void vOnUserAction(std::function<void(ControlRef)> callback) {
    onUserAction_ = std::move(callback);
  }

  // Gives every label, check box and button a mnemonic (in the order of the controls, a key
  // that starts a word where one is free) that is none of reserved: the keys of the window
  // around the view. Without this call the view shows no mnemonics.
  void vUseMnemonics(const std::vector<gunichar>& reserved);
  // text with a mnemonic on a letter or digit that used does not hold yet ("_" of the text kept
  // as it is), which joins used; text without one when every key of it is taken.
  static std::string MyMnemonicTitle(const std::string& text, std::set<gunichar>* used);
  // text as a button that reads its label's underscores as mnemonics shows it literally.
  static std::string MyWithoutMnemonic(const std::string& text);
  // Gives a button (one that reads underscores as mnemonics) the label text, unless it has it,
  // and the text a button shows (as given, underscores and all).
  static void vSetButtonText(GtkWidget* button, const std::string& text);
  static std::string MyButtonText(GtkWidget* button);

  // The mnemonic keys (lower case) of the labels and buttons of window that are active while
  // page is shown: those outside every notebook page, and those of the pages that hold page,
  // but none of page itself.
  static std::vector<gunichar> MyWindowMnemonics(GtkWidget* window, GtkWidget* page);

  // Shows the warning icon beside a popup or check box whose choice conflicts, with the reason
  // as its tooltip; an empty reason takes it away. Nothing else moves when it comes or goes.
  void vSetConflict(ControlRef control, const std::string& reason);
  // Marks the items of a popup whose choice would conflict: item n by marks[n-1].
  void vSetItemConflicts(ControlRef popup, const std::vector<bool>& marks);
  GtkWidget* ConflictIconOf(ControlRef control) const;
  // Which of a popup's items show the conflict mark, in order.
  std::vector<bool> MyItemConflicts(ControlRef popup) const;

  // Name of the widgets of a control with ID n: "control-n" for the main widget, "label-n".
  static std::string MyWidgetName(SInt32 id);
  static std::string MyLabelName(SInt32 id);

 private:
  static void vObserve(const PfToolkitChangeRecord* change, void* userData);
  void vChanged(const PfToolkitChangeRecord& change);

  bool bBelowRoot(ControlRef control) const;
  ToolkitWidgets* MyNode(ControlRef control) const;
  // Makes the widgets of control and everything it embeds, when missing.
  void vAdopt(ControlRef control);
  // Drops the widgets of control and of everything below it.
  void vDrop(ControlRef control);
  void vDropAll();
  // Forgets a label that goes: fields it labels and the group it heads.
  void vForgetLabel(GtkWidget* label);
  // Links a control to the heading of its group (null: in none).
  void vSetGroupHeading(ToolkitWidgets* node, GtkWidget* heading);
  void vAssignMnemonics();
  // What the layout of the controls below root depends on, control by control in the order
  // of a walk of the tree, and those controls in the same order.
  struct LayoutShape {
    int depth;  // 0 for a control that root embeds
    SInt32 id;
    OSType kind;
    SInt16 top, left, bottom, right;
    bool titled;  // a popup with a title takes a label cell
    bool operator==(const LayoutShape& other) const {
      return depth == other.depth && id == other.id && kind == other.kind && top == other.top &&
             left == other.left && bottom == other.bottom && right == other.right &&
             titled == other.titled;
    }
  };
  static std::vector<LayoutShape> MyLayoutShape(ControlRef root, std::vector<ControlRef>* controls);
  // Places every widget from the bounds of its control, container by container.
  void vLayout();
  void vLayoutContainer(ControlRef container, GtkWidget* grid);
  // The window or root went: widgets dropped, the owner told once the current signal is over.
  void vGone();

  // Model to widget: everything, or one aspect.
  void vMirror(ToolkitWidgets* node);
  void vMirrorState(ToolkitWidgets* node);
  void vMirrorTitle(ToolkitWidgets* node);
  void vMirrorItems(ToolkitWidgets* node);
  void vMirrorValue(ToolkitWidgets* node);
  void vMirrorEditText(ToolkitWidgets* node);
  void vMirrorFocus();
  void vMirrorBrowserColumns(ToolkitWidgets* node);
  void vMirrorBrowserRows(ToolkitWidgets* node);
  void vMirrorBrowserCell(ToolkitWidgets* node, DataBrowserItemID item,
                          DataBrowserPropertyID property);
  void vMirrorBrowserSelection(ToolkitWidgets* node);

  // Widget to model: the user-action handlers.
  static void vOnComboChanged(GtkComboBox* combo, gpointer node);
  static void vOnToggled(GtkToggleButton* button, gpointer node);
  static void vOnClicked(GtkButton* button, gpointer node);
  static gboolean bOnEntryKey(GtkWidget* entry, GdkEventKey* event, gpointer node);
  static gboolean bOnEntryButton(GtkWidget* entry, GdkEventButton* event, gpointer node);
  static gboolean bOnEntryKeyRelease(GtkWidget* entry, GdkEventKey* event, gpointer node);
  static gboolean bOnEntryFocusOut(GtkWidget* entry, GdkEventFocus* event, gpointer node);
  static void vOnEntryRealize(GtkWidget* entry, gpointer node);
  static void vOnCommit(GtkIMContext* im, const gchar* text, gpointer node);
  static void vOnPreeditStart(GtkIMContext* im, gpointer node);
  static void vOnPreeditEnd(GtkIMContext* im, gpointer node);
  static gboolean bOnFocusIn(GtkWidget* widget, GdkEventFocus* event, gpointer node);
  static void vOnSelectionChanged(GtkTreeSelection* selection, gpointer node);
  static void vOnCellToggled(GtkCellRendererToggle* renderer, gchar* path, gpointer column);

  // After a user action the widget shows the model again, also when the toolkit refused it.
  void vAfterAction(ToolkitWidgets* node);
  // The toolkit focus on the node's control before text reaches it.
  void vFocusModel(ToolkitWidgets* node);

  WindowRef window_;
  ControlRef root_;
  GtkWidget* grid_;
  PfToolkitObserverRef observer_ = nullptr;
  std::map<ControlRef, std::unique_ptr<ToolkitWidgets>> nodes_;
  // While detached: the widgets of the controls in the order of the walk, and their layout.
  std::vector<std::unique_ptr<ToolkitWidgets>> detached_;
  std::vector<LayoutShape> detachedShape_;
  bool mnemonics_ = false;
  std::set<gunichar> reservedMnemonics_;
  int mirroring_ = 0;  // widget signals raised while the model is mirrored are no user's
  bool inLayout_ = false;
  std::function<void()> onGone_;
  std::function<void(ControlRef)> onUserAction_;
};

// A line of text under a window's controls that says what happened (a message, a status): left
// aligned, wrapped, named for tests, and a status bar to assistive technology, which announces
// what it says.
GtkWidget* MyNewStatusLine(const char* name);
