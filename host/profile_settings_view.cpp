// The profile settings view as its opener sets it up, for every host that shows it.
#include "host/profile_settings_view.h"

#include <algorithm>
#include <cstring>

#include "platform/Scrap.h"

namespace {

constexpr OSType kDeviceIconType = PfFourCC("prnt");

// What the view says when OK can't keep the list; the reason follows.
constexpr char kStoreNotWrittenText[] = "The profile settings were not saved: ";

// A new entry from Add: shown in the menus, kept by the host (not found on the printer), with
// the device index of an entry that stays without one.
constexpr SInt32 kNewEntryInMenu = 6;
constexpr SInt32 kNewEntryIndexOnDevice = 501;
// Its class: RGB source profiles are class 1, simulation and destination profiles class 3.
constexpr SInt32 kNewRGBEntryClass = 1;
constexpr SInt32 kNewOtherEntryClass = 3;

// The location control's values and the records' location codes.
constexpr SInt32 kLocationValueCard = 2;
constexpr SInt32 kLocationDisk = 4;
constexpr SInt32 kLocationCard = 5;

// A field's text into a fixed name field, cut to fit with a NUL after it.
void vMyPutName(ControlRef field, char (&name)[kProfileNameBytes]) {
  CFStringRef text = nullptr;
  if (GetControlData(field, kControlEntireControl, kControlEditTextCFStringTag, sizeof text, &text,
                     nullptr) != noErr)
    return;
  const std::string utf8 = MyUTF8FromCFString(text);
  CFRelease(text);
  std::memset(name, 0, sizeof name);
  std::memcpy(name, utf8.data(), std::min(utf8.size(), sizeof name - 1));
}

// The list of typeCode among a merge's three.
const ProfileList& MyMergedList(const ProfileMergeResult& merge, int typeCode) {
  return typeCode == kStoreSIM ? merge.sim : typeCode == kStoreDST ? merge.dst : merge.rgb;
}

}  // namespace

bool ProfileSettingsView::bLoadBundle(const std::string& bundleDir, std::string* error) {
  const CFOwner<CFStringRef> path = MyCreateString(bundleDir);
  const CFOwner<CFURLRef> url =
      MyAdopt(CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, true));
  bundle_.reset(CFBundleCreate(nullptr, url.get()));
  if (bundle_ == nullptr || !CFBundleLoadExecutable(bundle_.get())) {
    *error = "cannot load the bundle " + bundleDir;
    return false;
  }
  using OpenerFunction = const QVProfileSettingsOpener* (*)();
  auto function = reinterpret_cast<OpenerFunction>(
      CFBundleGetFunctionPointerForName(bundle_.get(), CFSTR(kQVProfileSettingsOpenerSymbol)));
  opener_ = function != nullptr ? function() : nullptr;
  if (opener_ == nullptr || opener_->version != kQVProfileSettingsOpenerVersion) {
    *error = "the bundle " + bundleDir + " offers no profile settings view";
    opener_ = nullptr;
    return false;
  }
  custom_ = opener_->createCustomContext();
  if (custom_ == nullptr) {
    *error = "cannot create the view's context";
    return false;
  }
  extension_.customContext = custom_;
  previousContext_ = *opener_->currentContext;
  *opener_->currentContext = &extension_;
  return true;
}

int ProfileSettingsView::MyFillFromStore(int typeCode) {
  typeCode_ = typeCode;
  ProfileList* current = opener_->currentList;
  std::memset(current, 0, sizeof *current);
  return opener_->readStoreList(current, typeCode);
}

int ProfileSettingsView::MyFillFromDevice(const std::string& ppdPath, const std::string& deviceURI,
                                          int typeCode) {
  typeCode_ = typeCode;
  ProfileList* current = opener_->currentList;
  std::memset(current, 0, sizeof *current);
  const CFOwner<CFStringRef> ppdPathString = MyCreateString(ppdPath);
  const CFOwner<CFURLRef> ppdURL = MyAdopt(
      CFURLCreateWithFileSystemPath(nullptr, ppdPathString.get(), kCFURLPOSIXPathStyle, false));
  const CFOwner<CFStringRef> uri = MyCreateString(deviceURI);
  const CFOwner<CFURLRef> deviceURL = MyAdopt(CFURLCreateWithString(nullptr, uri.get(), nullptr));
  printer_ = MyAdopt(PfPrinterCreate(ppdURL.get(), deviceURL.get()));
  session_ = MyAdopt(PfPrintSessionCreate(printer_.get()));
  custom_->savedSession = session_.get();
  opener_->queryDevice(custom_);
  custom_->savedSession = nullptr;
  const ProfileMergeResult* merge = opener_->lastMergeResult();
  if (merge == nullptr || !merge->ran) return -1;
  *current = MyMergedList(*merge, typeCode);
  return merge->walkExit;
}

int ProfileSettingsView::MyFillFromLatestMerge(int typeCode) {
  const ProfileMergeResult* merge = opener_->lastMergeResult();
  if (merge == nullptr || !merge->ran) return MyFillFromStore(typeCode);
  typeCode_ = typeCode;
  *opener_->currentList = MyMergedList(*merge, typeCode);
  return merge->walkExit;
}

bool ProfileSettingsView::bOpen(SInt32 editMode, std::string* error) {
  IBNibRef nib = nullptr;
  OSStatus status =
      CreateNibReferenceWithCFBundle(bundle_.get(), PfConstantString(kProfileSettingsNib), &nib);
  WindowRef window = nullptr;
  if (status == noErr) {
    status = CreateWindowFromNib(nib, PfConstantString(kProfileSettingsWindow), &window);
    DisposeNibReference(nib);
  }
  if (status != noErr) {
    *error = "cannot open the profile settings window (" + std::to_string(status) + ")";
    return false;
  }
  window_.reset(window);
  for (const ProfileSettingsElement& entry : kProfileSettingsElements) {
    const ControlID id{kProfileSettingsSignature, entry.controlID};
    if (GetControlByID(window, &id, &custom_->profileSettingsControls[entry.element]) != noErr) {
      *error = std::string("the profile settings window lacks its ") + entry.name;
      return false;
    }
  }
  custom_->editState.profileEditMode = editMode;
  GetIconRef(0, kPaneCreator, kDeviceIconType, &custom_->editState.deviceProfileIcon);
  opener_->installDataBrowserCallbacks(element(kPSProfileListBrowser));
  opener_->installEditCtrlEventHandler(element(kPSProfileNameField), custom_);
  opener_->installEditCtrlEventHandler(element(kPSFileNameField), custom_);
  opener_->refreshDataBrowser();
  // The product imports no profiles and browses no folders: those buttons are not shown.
  SetControlVisibility(element(kPSImportButton), false, false);
  SetControlVisibility(element(kPSBrowseButton), false, false);
  const EventTypeSpec hit{kEventClassControl, kEventControlHit};
  InstallEventHandler(GetWindowEventTarget(window), oButtonHit, 1, &hit, this, &hitHandler_);
  return true;
}

OSStatus ProfileSettingsView::oButtonHit(EventHandlerCallRef, EventRef event, void* data) {
  auto* self = static_cast<ProfileSettingsView*>(data);
  ControlRef control = nullptr;
  GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof control,
                    nullptr, &control);
  if (self->end_ != ProfileViewEnd::kOpen || control == nullptr) return eventNotHandledErr;
  if (control == self->element(kPSAddButton)) {
    self->vAdd();
  } else if (control == self->element(kPSSelectedItemControl)) {
    self->vEdit();
  } else if (control == self->element(kPSHostEntryControl)) {
    self->vDelete();
  } else if (control == self->element(kPSAcceptControl)) {
    self->vAccept();
  } else if (control == self->element(kPSCancelButton)) {
    self->end_ = ProfileViewEnd::kCancelled;
    if (self->onEnd_) self->onEnd_();
  }
  return eventNotHandledErr;
}

// Add: no row selected, an empty edit area for the new entry; OK stays off until a file name
// has been judged.
void ProfileSettingsView::vAdd() {
  opener_->refreshDataBrowser();
  adding_ = true;
  opener_->enableEditPart();
  DisableControl(element(kPSAcceptControl));
  PfUserFocusControl(element(kPSProfileNameField));
}

// Edit: the edit part for the selected entry, with its identity locked where the mode says.
void ProfileSettingsView::vEdit() {
  adding_ = false;
  opener_->enableEditPart();
  PfUserFocusControl(element(kPSProfileNameField));
}

// Delete: the selected host-side entry leaves the list (the button is enabled for no other).
void ProfileSettingsView::vDelete() {
  const SInt32 index = opener_->itemIndex(custom_->editState.selectedItemID);
  ProfileList* list = opener_->currentList;
  if (index < 0 || index >= kProfileListSlots || list->profiles[index].InMenu == 0) return;
  list->profiles[index] = ProfileRecord{};
  list->iNum -= 1;
  opener_->compactList(list);
  adding_ = false;
  opener_->refreshDataBrowser();
}

void ProfileSettingsView::vAfterEdit() {
  if (adding_ || end_ != ProfileViewEnd::kOpen || custom_ == nullptr) return;
  vKeepEditArea();
}

void ProfileSettingsView::vKeepEditArea() {
  ProfileList* list = opener_->currentList;
  ProfileRecord* record = nullptr;
  if (adding_) {
    if (list->iNum < 0 || list->iNum >= kProfileListSlots) return;
    record = &list->profiles[list->iNum];
    *record = ProfileRecord{};
    record->IndexOnDevice = kNewEntryIndexOnDevice;
    record->InMenu = kNewEntryInMenu;
    record->ProfileClass = typeCode_ == kStoreRGB ? kNewRGBEntryClass : kNewOtherEntryClass;
    list->iNum += 1;
  } else {
    const SInt32 index = opener_->itemIndex(custom_->editState.selectedItemID);
    if (index < 0 || index >= kProfileListSlots || list->profiles[index].InMenu == 0) return;
    record = &list->profiles[index];
  }
  vMyPutName(element(kPSProfileNameField), record->ProfileName);
  // A device entry's file name and location stay as they are while they are locked; a file
  // name is taken once the rules accept it (OK is enabled then).
  if (IsControlEnabled(element(kPSFileNameField)) && IsControlEnabled(element(kPSAcceptControl)))
    vMyPutName(element(kPSFileNameField), record->FileName);
  if (IsControlEnabled(element(kPSLocationControl))) {
    record->Location = GetControl32BitValue(element(kPSLocationControl)) == kLocationValueCard
                           ? kLocationCard
                           : kLocationDisk;
  }
  adding_ = false;
}

// OK: the edit area kept, the list written to the store; on failure the view stays open with
// the reason, and the store as it was.
void ProfileSettingsView::vAccept() {
  const ProfileList before = *opener_->currentList;
  const bool adding = adding_;
  vKeepEditArea();
  writeStatus_ = opener_->writeStoreList(opener_->currentList, typeCode_);
  if (writeStatus_ != noErr) {
    *opener_->currentList = before;
    adding_ = adding;
    writeError_ = std::string(kStoreNotWrittenText) + opener_->writeStatusText(writeStatus_);
    return;
  }
  writeError_.clear();
  end_ = ProfileViewEnd::kAccepted;
  if (onEnd_) onEnd_();
}

void ProfileSettingsView::vTearDown() {
  if (hitHandler_ != nullptr) RemoveEventHandler(hitHandler_);
  hitHandler_ = nullptr;
  window_.reset();
  if (custom_ != nullptr) {
    if (custom_->editState.deviceProfileIcon != nullptr)
      ReleaseIconRef(custom_->editState.deviceProfileIcon);
    opener_->releaseCustomContext(custom_);
    custom_ = nullptr;
  }
  if (opener_ != nullptr) {
    // A pane that was current before the view (the dialog's) goes on handling its events.
    *opener_->currentContext = previousContext_;
    previousContext_ = nullptr;
    std::memset(opener_->currentList, 0, sizeof *opener_->currentList);
    opener_ = nullptr;
  }
  session_.reset();
  printer_.reset();
  // What the view's fields pasted lives on the clipboard; it goes with the view.
  ClearCurrentScrap();
  bundle_.reset();
}
