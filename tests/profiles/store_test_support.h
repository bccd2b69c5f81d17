// Test support for the profile store: a private home directory per test process, store files
// written into it, and a small builder of store content.
#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "profiles/profiles.h"
#include "profiles/store_internal.h"

namespace store_test {

namespace fs = std::filesystem;

// The private home of this process; empty when nss_wrapper isn't in place.
inline std::string& HomeDir() {
  static std::string home;
  return home;
}

// Before any password-database call: makes a fresh home and points nss_wrapper (preloaded by
// the test's environment) at a passwd and a group file of its own in which the process's user,
// root and nobody live there. Runs at load time because nss_wrapper reads its variables
// on first use.
inline bool MakePrivateHome() {
  setenv("NSS_WRAPPER_DISABLE_DEEPBIND", "1", 1);
  // In /tmp, not in the build tree: a child run as nobody must reach it wherever the tree lies.
  std::string pattern = "/tmp/qv_store_home.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  std::error_code failed;
  fs::copy_file(QV_STORE_NSS_GROUP, pattern + "/group", failed);
  if (failed) return false;
  chmod((pattern + "/group").c_str(), 0644);
  setenv("NSS_WRAPPER_GROUP", (pattern + "/group").c_str(), 1);
  // Reachable by nobody, so that a test run as nobody meets the file's mode, not the folder's.
  chmod(pattern.c_str(), 0755);
  fs::create_directories(pattern + "/Library/Preferences");
  chmod((pattern + "/Library").c_str(), 0755);
  chmod((pattern + "/Library/Preferences").c_str(), 0777);
  const std::string file = pattern + "/passwd";
  std::ofstream out(file);
  out << "root:x:0:0:root:" << pattern << ":/bin/sh\n";
  if (getuid() != 0)
    out << "self:x:" << getuid() << ":" << getgid() << ":self:" << pattern << ":/bin/sh\n";
  out << "nobody:x:65534:65534:nobody:" << pattern << ":/bin/sh\n";
  out.close();
  chmod(file.c_str(), 0644);
  setenv("NSS_WRAPPER_PASSWD", file.c_str(), 1);
  HomeDir() = pattern;
  return true;
}

// Removes the private home when the process ends, also after a run that only lists the tests.
inline void vRemovePrivateHome() {
  std::error_code ignored;
  if (!HomeDir().empty()) fs::remove_all(HomeDir(), ignored);
}

inline const bool kPrivateHomeMade = [] {
  const bool made = MakePrivateHome();
  std::atexit(vRemovePrivateHome);
  return made;
}();

// Asserts that the store path lies in the private home, so that no test touches a real one.
inline std::string StorePathOrFail() {
  char path[kProfileStorePathBytes] = {};
  if (HomeDir().empty() || !QVPListStorePath(path, sizeof path)) return {};
  const std::string p(path);
  return p.rfind(HomeDir() + "/", 0) == 0 ? p : std::string();
}

#define ASSERT_PRIVATE_STORE(pathVar)                                                     \
  const std::string pathVar = ::store_test::StorePathOrFail();                            \
  ASSERT_FALSE(pathVar.empty()) << "nss_wrapper is not giving this process its own home " \
                                   "(LD_PRELOAD=libnss_wrapper.so, NSS_WRAPPER_PASSWD)"

inline std::string PrevStorePath(const std::string& storePath) {
  const std::string suffix = kStoreFileSuffix;
  return storePath.substr(0, storePath.size() - suffix.size()) + kPreviousStoreFileSuffix;
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string ReadFixture(const std::string& name) {
  return ReadWholeFile(std::string(QV_FIXTURES_DIR) + "/store/" + name);
}

// Test-owned store file: written on construction, removed (with the previous generation) on
// destruction.
class StoreFile {
 public:
  explicit StoreFile(const std::string& path) : path_(path) {}
  StoreFile(const std::string& path, const std::string& content) : path_(path) {
    WriteFile(path_, content);
  }
  ~StoreFile() {
    std::remove(path_.c_str());
    std::remove(PrevStorePath(path_).c_str());
  }

 private:
  std::string path_;
};

// One stored entry; a field of -1 (integers) is left out of the file.
struct Entry {
  int slot;
  int IndexOnDevice;
  int InMenu;
  int ProfileClass;
  std::string FileName;
  std::string ProfileName;
  int Location;
};

inline std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// Store content for three categories of entries; count < 0 leaves "iNum" out.
struct Category {
  std::vector<Entry> entries;
  int count = -1;
};

inline std::string StoreXml(const Category& rgb, const Category& sim, const Category& dst) {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  const std::pair<const char*, const Category*> categories[] = {
      {"RGB", &rgb}, {"SIM", &sim}, {"DST", &dst}};
  for (const auto& entry : categories) {
    // A lambda may not capture a structured binding before C++20.
    const char* name = entry.first;
    const Category* category = entry.second;
    x << "<key>" << name << "</key><dict>\n";
    auto intField = [&](const char* key, int Entry::*field) {
      x << "<key>" << key << "</key><dict>";
      for (const Entry& e : category->entries) {
        if (e.*field < 0) continue;
        char k[48];
        std::snprintf(k, sizeof k, "%s%04d", key, e.slot);
        x << "<key>" << k << "</key><integer>" << e.*field << "</integer>";
      }
      x << "</dict>\n";
    };
    auto textField = [&](const char* key, std::string Entry::*field) {
      x << "<key>" << key << "</key><dict>";
      for (const Entry& e : category->entries) {
        char k[48];
        std::snprintf(k, sizeof k, "%s%04d", key, e.slot);
        x << "<key>" << k << "</key><string>" << XmlEscape(e.*field) << "</string>";
      }
      x << "</dict>\n";
    };
    intField(cIndexOnDeviceKey, &Entry::IndexOnDevice);
    intField(cInMenuKey, &Entry::InMenu);
    intField(cProfileClassKey, &Entry::ProfileClass);
    textField(cFileNameKey, &Entry::FileName);
    textField(cProfileNameKey, &Entry::ProfileName);
    intField(cLocationKey, &Entry::Location);
    if (category->count >= 0) x << "<key>iNum</key><integer>" << category->count << "</integer>\n";
    x << "</dict>\n";
  }
  x << "</dict>\n</plist>\n";
  return x.str();
}

// A record for list tests.
inline ProfileRecord Record(int index, int code, const char* fileName, int location = 4,
                            int profileClass = 1, const char* profileName = "") {
  ProfileRecord r{};
  r.IndexOnDevice = index;
  r.InMenu = code;
  r.ProfileClass = profileClass;
  vQVCopyField(r.FileName, sizeof r.FileName, fileName, std::strlen(fileName));
  vQVCopyField(r.ProfileName, sizeof r.ProfileName, profileName, std::strlen(profileName));
  r.Location = location;
  return r;
}

inline bool SlotIsZero(const ProfileRecord& r) {
  static const ProfileRecord zero{};
  return std::memcmp(&r, &zero, sizeof r) == 0;
}

inline bool ListIsZero(const ProfileList& list) {
  static const ProfileList zero{};
  return std::memcmp(&list, &zero, sizeof list) == 0;
}

}  // namespace store_test
