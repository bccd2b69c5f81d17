// What the bundle offers the component that opens the profile settings view: the current list
// and context, the profile sources, and the operations that set the view up.
#include "edit_fields/edit_fields.h"
#include "profile_settings/profile_settings.h"

namespace {

CustomContext* MyOpenerCreateCustomContext() {
  return MyCreateCustomContext();
}

const QVProfileSettingsOpener kOpener = {
    kQVProfileSettingsOpenerVersion,
    &globalContext,
    &PlistCurrentForDataBrowser,
    MyOpenerCreateCustomContext,
    MyReleaseCustomContext,
    QVPListReadProfile_Dict,
    GetProfilesFromMIB,
    QVLastMergeResult,
    InstallDataBrowserCallbacks,
    vInstallEditCtrlEventHandler,
    vProfileSettingsRefreshDataBrawser,
    vProfileSettingsEnableEditPart,
    vProfileSettingsDisableEditPart,
    vProfileSettingsDisableSelectionPart,
    QVPListWriteProfileList,
    QVPListWriteStatusText,
    iConvertItemIdtoIndex,
    QVPListPaddingProfile_Dict,
};

}  // namespace

extern "C" PF_EXPORT const QVProfileSettingsOpener* QVProfileSettingsOpenerInterface() {
  return &kOpener;
}
