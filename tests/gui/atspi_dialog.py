#!/usr/bin/python3
"""A screen reader's hands on an application's print dialog, through AT-SPI.

    atspi_dialog.py APP COMMAND [ARGUMENT]

APP is the application's accessible name. Each command waits (about twenty seconds at most) for
the print dialog and for what it acts on, prints its answer on standard output, and exits 0, or
exits 1 with the reason on standard error:

    tabs                 the names of the dialog's page tabs that are showing, one a line
    choices LABEL        the items of the combo box named or labelled LABEL (on any page), one a line
    checked NAME         "true" or "false" for the check box NAME (on any page)
    printer NAME         selects the printer NAME in the dialog's printer list
    page NAME            selects the page tab NAME
    click ROLE NAME      does the first action of the ROLE named NAME ("check box", "push button")
    popup LABEL          the name of the combo box labelled LABEL (on any page), then the names of
                         the labels it is labelled by, one a line
    choose LABEL ITEM    makes ITEM the choice of the combo box labelled LABEL
    heading NAME         the controls the label NAME is the label for and that are labelled by
                         it in turn, each as its role and its labels ("combo box: Brightness:")
    status               the role, live attribute and text of each status line that shows text
    dump                 the dialog's tree: role, name and whether it is showing, indented
    screenshot FILE      the dialog as the screen shows it, written as a PNG image to FILE
"""
import sys
import time

import pyatspi

DEADLINE = 20.0


def fail(reason):
    sys.stderr.write(reason + "\n")
    sys.exit(1)


def walk(accessible):
    yield accessible
    for child in accessible:
        if child is not None:
            yield from walk(child)


def print_dialog(app_name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != app_name:
            continue
        for window in app:
            if (window is not None and window.getRole() == pyatspi.ROLE_DIALOG
                    and window.name == "Print"
                    and window.getState().contains(pyatspi.STATE_SHOWING)):
                return window
    return None


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def related(accessible, relation_type):
    """The targets of the accessible's relations of relation_type."""
    targets = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == relation_type:
            targets += [relation.getTarget(k) for k in range(relation.getNTargets())]
    return targets


def labels(accessible):
    """The accessible's name and the names of the labels that label it."""
    return [accessible.name] + [label.name for label in
                                related(accessible, pyatspi.RELATION_LABELLED_BY)]


def labelled(dialog, role, label, visible=True):
    """The first ROLE labelled by a label named label (not merely named so)."""
    for accessible in walk(dialog):
        if accessible.getRole() == role and label in labels(accessible)[1:] and (
                not visible or showing(accessible)):
            return accessible
    return None


def text_of(accessible):
    try:
        text = accessible.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return accessible.name


def find(dialog, role, name, visible=True):
    for accessible in walk(dialog):
        if accessible.getRole() == role and name in labels(accessible) and (
                not visible or showing(accessible)):
            return accessible
    return None


def until(answer):
    """Calls answer() until it gives something other than None, or the deadline passes."""
    end = time.monotonic() + DEADLINE
    while True:
        try:
            result = answer()
        except Exception:  # the tree changes under a walk while the dialog works
            result = None
        if result is not None or time.monotonic() > end:
            return result
        time.sleep(0.1)


def select_in_parent(accessible):
    parent = accessible.parent
    selection = parent.querySelection()
    return selection.selectChild(accessible.getIndexInParent())


def printer_cell(dialog, name):
    for accessible in walk(dialog):
        if accessible.getRole() == pyatspi.ROLE_TABLE_CELL and accessible.name == name:
            return accessible
    return None


def main(argv):
    if len(argv) < 3:
        fail(__doc__)
    app_name, command, arguments = argv[1], argv[2], argv[3:]
    dialog = until(lambda: print_dialog(app_name))
    if dialog is None:
        fail("no print dialog of " + app_name)

    if command == "tabs":
        names = [a.name for a in walk(dialog)
                 if a.getRole() == pyatspi.ROLE_PAGE_TAB and showing(a)]
        print("\n".join(names))
    elif command == "choices":
        # On any page, shown or not, as a reader's list of the dialog's controls has it.
        combo = until(lambda: find(dialog, pyatspi.ROLE_COMBO_BOX, arguments[0], False))
        if combo is None:
            fail("no combo box " + arguments[0])
        items = [a.name for a in walk(combo) if a.getRole() == pyatspi.ROLE_MENU_ITEM]
        print("\n".join(items))
    elif command == "checked":
        box = until(lambda: find(dialog, pyatspi.ROLE_CHECK_BOX, arguments[0], False))
        if box is None:
            fail("no check box " + arguments[0])
        print("true" if box.getState().contains(pyatspi.STATE_CHECKED) else "false")
    elif command == "printer":
        # The list is filled as the server answers; a row exists once GTK knows the printer.
        cell = until(lambda: printer_cell(dialog, arguments[0]))
        if cell is None:
            fail("no printer " + arguments[0])
        table = cell.parent.queryTable()
        if not table.addRowSelection(table.getRowAtIndex(cell.getIndexInParent())):
            fail("the printer " + arguments[0] + " can't be selected")
        print("selected")
    elif command == "page":
        tab = until(lambda: find(dialog, pyatspi.ROLE_PAGE_TAB, arguments[0]))
        if tab is None or not select_in_parent(tab):
            fail("no page " + arguments[0])
        print("selected")
    elif command == "click":
        roles = {"check box": pyatspi.ROLE_CHECK_BOX, "push button": pyatspi.ROLE_PUSH_BUTTON}
        target = until(lambda: find(dialog, roles[arguments[0]], arguments[1]))
        if target is None:
            fail("no " + arguments[0] + " " + arguments[1])
        target.queryAction().doAction(0)
        print("done")
    elif command == "popup":
        combo = until(lambda: labelled(dialog, pyatspi.ROLE_COMBO_BOX, arguments[0], False))
        if combo is None:
            fail("no combo box labelled " + arguments[0])
        print("\n".join(labels(combo)))
    elif command == "choose":
        combo = until(lambda: labelled(dialog, pyatspi.ROLE_COMBO_BOX, arguments[0], False))
        if combo is None:
            fail("no combo box labelled " + arguments[0])
        items = [a.name for a in walk(combo) if a.getRole() == pyatspi.ROLE_MENU_ITEM]
        if arguments[1] not in items:
            fail(arguments[0] + " has no item " + arguments[1] + ": " + ", ".join(items))
        if not combo.querySelection().selectChild(items.index(arguments[1])):
            fail(arguments[1] + " can't be chosen in " + arguments[0])
        print("chosen")
    elif command == "heading":
        def heading_lines():
            label = find(dialog, pyatspi.ROLE_LABEL, arguments[0], False)
            if label is None:
                return None
            lines = []
            for control in related(label, pyatspi.RELATION_LABEL_FOR):
                if label in related(control, pyatspi.RELATION_LABELLED_BY):
                    names = [n for n in labels(control)[1:] if n != arguments[0]]
                    lines.append(control.getRoleName() + ": " + (names[0] if names
                                                                  else control.name))
            return lines
        lines = until(heading_lines)
        if lines is None:
            fail("no label " + arguments[0])
        print("\n".join(lines))
    elif command == "status":
        lines = []
        for accessible in walk(dialog):
            if accessible.getRole() == pyatspi.ROLE_STATUS_BAR and showing(accessible):
                text = text_of(accessible)
                live = accessible.getAttributes()
                live = [a for a in live if a.startswith("live:") or a.startswith("container-live:")]
                if text:
                    lines.append(" ".join(["status bar"] + live) + ": " + text)
        if lines:
            print("\n".join(lines))
    elif command == "dump":
        def dump(accessible, depth):
            print("  " * depth + accessible.getRoleName() + " '" + (accessible.name or "") + "'"
                  + ("" if showing(accessible) else " (hidden)"))
            for child in accessible:
                if child is not None:
                    dump(child, depth + 1)
        dump(dialog, 0)
    elif command == "screenshot":
        # Taken from the X server's screen within the dialog's extents, once the application
        # had a moment to paint what it was last asked to show.
        import gi
        gi.require_version("Gdk", "3.0")
        from gi.repository import Gdk
        time.sleep(0.5)
        if not Gdk.init_check([])[0]:
            fail("no X display to take the dialog from")
        box = dialog.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        # What lies off the screen (a dialog wider than the test screen) has no picture to take.
        screen = Gdk.get_default_root_window()
        x, y = max(box.x, 0), max(box.y, 0)
        width = min(box.x + box.width, screen.get_width()) - x
        height = min(box.y + box.height, screen.get_height()) - y
        picture = Gdk.pixbuf_get_from_window(screen, x, y, width, height)
        if picture is None or not picture.savev(arguments[0], "png", [], []):
            fail("the dialog could not be taken into " + arguments[0])
        print(arguments[0])
    else:
        fail("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
