// The profile settings view as its opener sets it up, for every host that shows it.
#include "host/profile_settings_view.h"

#include <cstring>

#include "platform/Scrap.h"

namespace {

constexpr OSType kDeviceIconType = PfFourCC("prnt");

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
  ProfileList* current = opener_->currentList;
  std::memset(current, 0, sizeof *current);
  return opener_->readStoreList(current, typeCode);
}

int ProfileSettingsView::MyFillFromDevice(const std::string& ppdPath, const std::string& deviceURI,
                                          int typeCode) {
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
  return true;
}

void ProfileSettingsView::vTearDown() {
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
