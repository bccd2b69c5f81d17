// The system version query: what the 'sysv' selector answers, settable by the host.
#include "platform/Printing.h"

namespace {

// What 'sysv' answers; negative makes the selector unknown, as on a system without it.
SInt32 gSystemVersion = kPfDefaultSystemVersion;

}  // namespace

// The answer for selector; gestaltUndefSelectorErr for every selector but 'sysv', and for
// 'sysv' when the version was set negative.
OSErr Gestalt(OSType selector, SInt32* response) {
  if (response == nullptr) return OSErr(paramErr);
  if (selector != gestaltSystemVersion || gSystemVersion < 0) return gestaltUndefSelectorErr;
  *response = gSystemVersion;
  return noErr;
}

void PfSetSystemVersion(SInt32 version) {
  gSystemVersion = version;
}
