// Bundle records and the registry of live bundles that the plug-in service walks.
#pragma once

#include <functional>
#include <map>
#include <optional>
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
  std::map<std::string, CFTypeRef> resources;           // file path -> what was read from it
  std::map<std::string, CFDictionaryRef> stringTables;  // "<lproj>/<table>" -> dictionary or null
  std::optional<std::vector<std::string>> localizations;  // names of the .lproj folders
};

// Every live bundle, each retained: the caller releases every one.
std::vector<CFBundleRef> PfCopyLiveBundles();

// What read made of one of the bundle's resource files, read once for the bundle's life (the
// bundle's files don't change while it is loaded; every dialog reads its window definitions
// again); retained for the caller, or null when read gave null, which is not kept.
CFTypeRef PfBundleCopyResource(CFBundleRef bundle, const std::string& path,
                               const std::function<CFTypeRef()>& read);
