// Diagnostics: the trace hook that every entry point reports to.
#include "plugin/plugin.h"

// Has no output: the hook exists so that a diagnostic build can observe the pane's steps.
void MyDebugMessage(const char* message, SInt32 status) {
  (void)message;
  (void)status;
}
