// A folder of one test's own under TMPDIR (or /tmp), with a name no other test process shares,
// removed with everything in it when the object goes, also when the test ends early.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace scratch {

// Copies source (a file, or a folder with everything in it) to target with modes that let every
// user read it: folders 0755, files 0755 when their owner may run them, else 0644. For what a
// process of another user (snmpsimd's, a program run as nobody) must read when the tree it comes
// from lies in a folder that user can't enter. The folder that holds target must be reachable.
inline void vCopyReadableByAll(const std::filesystem::path& source,
                               const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const auto open = [](const fs::path& path) {
    const fs::file_status st = fs::symlink_status(path);
    if (fs::is_directory(st)) {
      fs::permissions(path, fs::perms(0755));
    } else if (fs::is_regular_file(st)) {
      const bool runnable = (st.permissions() & fs::perms::owner_exec) != fs::perms::none;
      fs::permissions(path, fs::perms(runnable ? 0755 : 0644));
    }
  };
  open(target);
  if (fs::is_directory(target)) {
    for (const auto& entry : fs::recursive_directory_iterator(target)) open(entry.path());
  }
}

class Dir {
 public:
  // A new folder whose name starts with prefix, private to its owner; with reachable, one that
  // every user may enter and list (in /tmp when TMPDIR is a folder others can't enter).
  explicit Dir(const std::string& prefix = "qv_scratch", bool reachable = false) {
    const std::filesystem::path parent =
        reachable ? ReachableTempDirectory() : std::filesystem::temp_directory_path();
    std::string pattern = (parent / (prefix + "_XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
      if (reachable) std::filesystem::permissions(path_, std::filesystem::perms(0755));
    } else {
      ADD_FAILURE() << "cannot make a folder " << pattern;
    }
  }
  ~Dir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of name inside the folder.
  std::string file(const char* name) const { return (path_ / name).string(); }

 private:
  // TMPDIR when every user may pass through it and every folder above it, else /tmp.
  static std::filesystem::path ReachableTempDirectory() {
    namespace fs = std::filesystem;
    const fs::path temp = fs::temp_directory_path();
    for (fs::path p = temp; !p.empty(); p = p.parent_path()) {
      std::error_code failed;
      const fs::perms perms = fs::status(p, failed).permissions();
      if (failed || (perms & fs::perms::others_exec) == fs::perms::none) return "/tmp";
      if (p == p.root_path()) break;
    }
    return temp;
  }

  std::filesystem::path path_;
};

}  // namespace scratch
