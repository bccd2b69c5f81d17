// Observers of the toolkit: a front end learns of every change to windows, controls, menus,
// edit fields and data browsers, so that it can mirror the toolkit's model without keeping a
// copy of its state. The toolkit calls no observer and allocates nothing while none is added.
#pragma once

#include "platform/DataBrowser.h"
#include "platform/EditText.h"
#include "platform/Toolkit.h"

// What changed. The record names the window and, for control changes, the control; the new
// state is read from the toolkit with its usual accessors.
enum PfToolkitChange : UInt32 {
  kPfChangeWindowCreated = 1,  // the window and its root control exist
  kPfChangeWindowDisposed,     // sent before the window goes; its controls are gone already
  kPfChangeControlCreated,     // the control is complete (a window definition's with its keys)
  kPfChangeControlDisposed,    // sent before the control goes; what it embedded is gone already
  kPfChangeControlEmbedded,    // the control (with its subtree) has a new container or window
  kPfChangeControlValue,       // value, minimum or maximum
  kPfChangeControlTitle,       // title, a static text's string
  kPfChangeControlEnabled,
  kPfChangeControlVisibility,
  kPfChangeControlBounds,
  kPfChangeMenuItems,       // a popup's menu items were added or deleted
  kPfChangeEditText,        // an edit field's text (its selection may have moved with it)
  kPfChangeEditSelection,   // an edit field's selection alone
  kPfChangeFocus,           // the window's keyboard focus; control is the new focus or null
  kPfChangeBrowserColumns,  // a column was added or its flags changed
  kPfChangeBrowserRows,     // items were added or removed
  kPfChangeBrowserCell,     // the cell of item and property was served anew
  kPfChangeBrowserSelection,
};

struct PfToolkitChangeRecord {
  PfToolkitChange change;
  WindowRef window;                // null for a control outside any window
  ControlRef control;              // null for window changes and a focus that was cleared
  DataBrowserItemID item;          // kPfChangeBrowserCell only
  DataBrowserPropertyID property;  // kPfChangeBrowserCell only
};

// Called synchronously at the change, on the toolkit's thread, possibly while an event is being
// routed. An observer reads the toolkit but must not change it.
using PfToolkitObserverProc = void (*)(const PfToolkitChangeRecord* change, void* userData);

// Adds an observer; the reference it hands out is valid until removed. paramErr without proc
// or out-parameter.
using PfToolkitObserverRef = struct PfToolkitObserverRegistration*;
OSStatus PfAddToolkitObserver(PfToolkitObserverProc proc, void* userData,
                              PfToolkitObserverRef* outRef);
// kPfInvalidReferenceErr for a reference removed already. An observer may remove itself (or
// another) while it is being called; a removed observer is called no more.
OSStatus PfRemoveToolkitObserver(PfToolkitObserverRef ref);

// ---- Read access that a front end needs beyond the toolkit's own accessors ----

// The item texts of a popup: as CopyMenuItemTextAsCFString through GetControlPopupMenuHandle.
// The edit field's text and selection: GetControlData with "cfst" and "sele".

// A column of a data browser, by 0-based index in display order.
struct PfDataBrowserColumnInfo {
  DataBrowserPropertyID property;
  DataBrowserPropertyType type;
  DataBrowserPropertyFlags flags;
  CFStringRef title;  // borrowed from the browser; may be null
};
OSStatus PfGetDataBrowserColumnCount(ControlRef browser, UInt32* count);
// errDataBrowserPropertyNotFound past the last column.
OSStatus PfGetDataBrowserColumn(ControlRef browser, UInt32 index, PfDataBrowserColumnInfo* info);
// The cell as the browser last received it, without asking the item-data callback; an empty
// cell when it was never served. errDataBrowserItemNotFound for an item the browser lacks.
OSStatus PfGetDataBrowserKeptCell(ControlRef browser, DataBrowserItemID item,
                                  DataBrowserPropertyID property, PfDataBrowserCell* cell);
