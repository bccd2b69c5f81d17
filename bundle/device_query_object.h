// The bundle's second shared object: the device query and the SNMP library it needs, loaded
// the first time a printer is asked for its profiles.
#pragma once

#include "profiles/profiles.h"

// Its file in Contents/Linux and the entry point the plug-in calls, which runs
// GetProfilesFromMIB there.
inline constexpr char kDeviceQueryObject[] = "ColorOptionsQuery.so";
inline constexpr char kDeviceQueryEntry[] = "QVDeviceQueryGetProfilesFromMIB";
using DeviceQueryEntry = OSStatus (*)(CustomContext* custom);

extern "C" PF_EXPORT OSStatus QVDeviceQueryGetProfilesFromMIB(CustomContext* custom);
