// Bundle records and the registry of live bundles that the plug-in service walks.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core_internal.h"

struct PfBundleObject : PfObject {
  PfBundleObject(std::string dir, CFURLRef bundleURL, CFDictionaryRef infoDict);
  ~PfBundleObject() override;

  const std::string path;  // canonical directory
  const CFURLRef url;
  const CFDictionaryRef info;
  CFStringRef identifier = nullptr;                     // borrowed from info
  void* executable = nullptr;                           // dlopen handle
  std::map<std::string, void*> objects;                 // other objects of Contents/Linux
  std::map<std::string, CFDictionaryRef> stringTables;  // "<lproj>/<table>" -> dictionary or null
};

// Every live bundle, each retained: the caller releases every one.
std::vector<CFBundleRef> PfCopyLiveBundles();
