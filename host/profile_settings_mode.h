// The host's profile settings mode (colorpane profiles ...): the host plays the component that
// opens the profile settings view of the bundle, plays user actions in it and reports it.
#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"

// The view's window definition and the control of each element of profileSettingsControls
// (signature 'qvco').
constexpr char kProfileSettingsNib[] = "ProfileSettings";
constexpr char kProfileSettingsWindow[] = "ProfileSettings";
constexpr OSType kProfileSettingsSignature = PfFourCC("qvco");

struct ProfileSettingsElement {
  int element;
  SInt32 controlID;
  const char* name;
};
inline constexpr ProfileSettingsElement kProfileSettingsElements[] = {
    {0, 2040, "profileNameLabel"},    {1, 2041, "fileNameLabel"},
    {2, 2042, "locationLabel"},       {3, 2043, "addButton"},
    {4, 2044, "locationControl"},     {5, 2045, "importButton"},
    {6, 2046, "selectedItemControl"}, {7, 2047, "hostEntryControl"},
    {8, 2048, "browseButton"},        {9, 2049, "cancelButton"},
    {10, 2050, "acceptControl"},      {13, 2030, "profileNameField"},
    {14, 2031, "fileNameField"},      {15, 2055, "profileGroupLabel"},
    {16, 2056, "profileListBrowser"},
};

// Runs `colorpane profiles ARGS...` (argv[0] is "profiles"); the process's exit value.
int MyRunProfileSettingsMode(int argc, char** argv);
