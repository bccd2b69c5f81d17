// The wait hook: one per process, set and called on the host's user-interface thread.
#include "platform/Waiting.h"

namespace {

PfWaitHookProc gWaitHook = nullptr;
void* gWaitHookData = nullptr;
bool gInWaitHook = false;

}  // namespace

void PfSetWaitHook(PfWaitHookProc proc, void* userData) {
  gWaitHook = proc;
  gWaitHookData = userData;
}

Boolean PfCallWaitHook() {
  if (gWaitHook == nullptr || gInWaitHook) return false;
  gInWaitHook = true;
  const Boolean stop = gWaitHook(gWaitHookData);
  gInWaitHook = false;
  return stop;
}
