// Pane controls, PPD and ticket binding: the control table, PPD access and choice lists, popup
// menus and defaults, ticket synchronisation, the summary text and the embedding of the pane.
#pragma once

#include <cups/ppd.h>

#include "platform/Platform.h"
#include "plugin/plugin.h"

// ---- Control table ----

constexpr SInt32 kCtrlKindPopup = 1035;
constexpr SInt32 kCtrlKindCheckBox = 1036;
constexpr SInt32 kCtrlKindPushButton = 1039;
constexpr SInt32 kCtrlKindEndOfTable = 1032;

struct CtrlTableRow {
  SInt32 controlID;
  SInt32 slot;
  SInt32 kind;
  SInt32 reserved0;
  SInt32 reservedMinus1;
  char name[32];
};

// 38 rows and the end row.
extern const CtrlTableRow gCtrlTable[];

// Slot of the first row named exactly name, or -1.
SInt32 MyFindSlotByName(const char* name);
// The current context's control for name, or null (unknown name, empty slot, no dialog).
ControlRef MyFindControlByName(const char* name);
// The custom context's control in slot (0-44), or null.
ControlRef MyControlInSlot(const CustomContext* custom, SInt32 slot);

constexpr SInt32 kSlotContainer = 5;
constexpr int kNoMenuIndex = -1;

enum BoundValueType : SInt32 { kBoundTypePopup = 1, kBoundTypeCheckBox = 2 };

struct BoundOption {
  const char* name;         // for readers: "Brightness"
  const char* mainKeyword;  // "QVBrightness"
  SInt32 slot;
  BoundValueType type;
  int optionIndex;
  int menuIndex;  // kNoMenuIndex for check boxes
};

// The nine bound options, in the order of ticket synchronisation.
extern const BoundOption gBoundOptions[9];
// The bound option with this main keyword, or null.
const BoundOption* MyFindBoundOption(const char* mainKeyword);

// The controls that embedding takes from the window definition, in embedding order: the
// container first, then the nine bound controls, then the two static labels.
struct PaneEmbedRow {
  SInt32 controlID;
  SInt32 slot;           // -1: not kept
  const char* labelKey;  // null: no label
  bool labelIsStaticText;
};
extern const PaneEmbedRow gPaneEmbedTable[];
extern const int gPaneEmbedCount;

// ---- PPD access and choice lists ----

// Entries of a choice-list entry (each entry is an array of exactly five strings).
enum ChoiceEntryField : CFIndex {
  kChoiceMainKeyword = 0,
  kChoiceDefaultKeyword = 1,
  kChoiceKeyword = 2,
  kChoiceDisplayText = 3,
  kChoiceConflictMark = 4
};

OSStatus GetPPDRefFromSession(PMPrintSession printSession, ppd_file_t** ppd);
void GetCFStringEncodingFromPPD(ppd_file_t* ppd, CFStringEncoding* encoding);
OSStatus GetPPDArrayForUIOption(ppd_file_t* ppd, const char* mainKeyword,
                                CFMutableArrayRef* choiceList);
Boolean IsPPDChoiceConflicted(ppd_file_t* ppd, const char* optionKeyword,
                              const char* choiceKeyword);
CFIndex FindPPDKeyPairsMatch(CFArrayRef choiceList, CFStringRef mainKeyword,
                             CFStringRef choiceKeyword);
// Entry field of entry index of a choice list, borrowed; null when out of range.
CFStringRef MyChoiceListField(CFArrayRef choiceList, CFIndex entry, ChoiceEntryField field);
// Closes ppd only when GetPPDRefFromSession opened it from the printer's PPD file; a PPD that
// the session owns is left alone.
void MyClosePPDIfOpenedHere(ppd_file_t* ppd);
// Display text of a choice: the PPD's text as UTF-8 when it is valid UTF-8, else in encoding,
// else null.
CFStringRef MyCreateDisplayText(const char* text, CFStringEncoding encoding);
// True when keyword is "True", "TRUE" or "true".
bool bIsTrueKeyword(CFStringRef keyword);
// Index of the entry whose choice keyword spells value (True, TRUE, true or False, FALSE,
// false, the first form found), or -1.
CFIndex iFindBooleanChoice(CFArrayRef choiceList, bool value);

// ---- Popup menus and defaults ----

OSStatus RebuildPopupMenusWithPPDInfo(ppd_file_t* ppd, CustomContext* custom,
                                      PMPrintSession printSession);
// Disables each bound control whose option has no choice list or an empty one, once the lists
// were built from a PPD (nothing before).
void vDisableControlsWithoutPPDOption(const CustomContext* custom);
OSStatus BuildMenuFromPPDInfo(ControlRef popup, MenuRef* menu, CFArrayRef choiceList);
OSStatus SetMenuDefaultFromPPDInfo(ControlRef popup, CFArrayRef choiceList);
OSStatus SetCheckBoxDefaultFromPPDInfo(ControlRef checkBox, CFArrayRef choiceList);

// ---- Ticket synchronisation ----

OSStatus MyGetTicket(PMPrintSession printSession, CFStringRef key, PMTicketRef* ticket);
OSStatus myGetPPDDict(PMPrintSession printSession, CFMutableDictionaryRef* dict);
OSStatus MySyncPaneFromTicket(CustomContext* custom, PMPrintSession printSession);
OSStatus MySyncTicketFromPane(CustomContext* custom, PMPrintSession printSession);
OSStatus mySetControlByTicket(CFDictionaryRef dict, CFArrayRef choiceList, ControlRef control,
                              BoundValueType type);
OSStatus mySetTicketByControl(CFMutableDictionaryRef dict, CFArrayRef choiceList,
                              ControlRef control, BoundValueType type);

// ---- Summary ----

OSStatus MyGetSummaryText(CustomContext* custom, CFMutableArrayRef titles,
                          CFMutableArrayRef values);

// ---- Embedding ----

OSStatus MyEmbedCustomControlsFromStandardOptionsWindow(CustomContext* custom, WindowRef window,
                                                        ControlRef parentPane);
OSStatus AdjustControlBounds(WindowRef window, ControlRef parentPane, ControlRef control);
