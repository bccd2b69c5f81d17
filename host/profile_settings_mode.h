// The host's profile settings mode (colorpane profiles ...): the host plays the component that
// opens the profile settings view of the bundle, plays user actions in it and reports it.
#pragma once

#include <string>
#include <vector>

#include "host/profile_settings_view.h"
#include "platform/Platform.h"

// Runs `colorpane profiles ARGS...` (argv[0] is "profiles"); the process's exit value.
int MyRunProfileSettingsMode(int argc, char** argv);
