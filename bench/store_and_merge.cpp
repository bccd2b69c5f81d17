// Benchmarks: reading a full profile store (three categories of 500 entries) against libplist's
// parse of the same file alone, and one merge over full lists.
//
// The store lives in the home directory the password database names, so the benchmark runs
// itself again under nss_wrapper with a temporary home; nothing is written to a real home.
#include <benchmark/benchmark.h>
#include <plist/plist.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "profiles/profiles.h"
#include "profiles/store_internal.h"

namespace {

namespace fs = std::filesystem;

constexpr char kHomeVariable[] = "QV_BENCH_STORE_HOME";

// Store content with every slot of the three categories filled.
std::string FullStoreXml() {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  const char* categories[] = {"RGB", "SIM", "DST"};
  for (int c = 0; c < 3; ++c) {
    x << "<key>" << categories[c] << "</key><dict>\n";
    const char* intKeys[] = {cIndexOnDeviceKey, cInMenuKey, cProfileClassKey, cLocationKey};
    for (const char* key : intKeys) {
      x << "<key>" << key << "</key><dict>\n";
      for (int slot = 0; slot < kProfileListSlots; ++slot) {
        int value = slot + 1;
        if (key == cInMenuKey) value = 1 + slot % 6;
        if (key == cProfileClassKey) value = 1 + c;
        if (key == cLocationKey) value = 4 + slot % 2;
        char k[48];
        std::snprintf(k, sizeof k, "%s%04d", key, slot);
        x << "<key>" << k << "</key><integer>" << value << "</integer>\n";
      }
      x << "</dict>\n";
    }
    for (const char* key : {cFileNameKey, cProfileNameKey}) {
      x << "<key>" << key << "</key><dict>\n";
      for (int slot = 0; slot < kProfileListSlots; ++slot) {
        char k[48];
        char v[48];
        std::snprintf(k, sizeof k, "%s%04d", key, slot);
        if (key == cFileNameKey) {
          std::snprintf(v, sizeof v, "P%03d_%d.ICC", slot, c);
        } else {
          std::snprintf(v, sizeof v, "Profile %d of category %d", slot, c);
        }
        x << "<key>" << k << "</key><string>" << v << "</string>\n";
      }
      x << "</dict>\n";
    }
    x << "<key>iNum</key><integer>" << kProfileListSlots << "</integer>\n</dict>\n";
  }
  x << "</dict>\n</plist>\n";
  return x.str();
}

std::string StorePath() {
  char path[kProfileStorePathBytes] = {};
  QVPListStorePath(path, sizeof path);
  return path;
}

void BM_ReadFullStore(benchmark::State& state) {
  ProfileList* lists = new ProfileList[3];
  for (auto _ : state) {
    std::memset(lists, 0, sizeof(ProfileList) * 3);
    if (QVPListReadProfile_All(&lists[0], &lists[1], &lists[2]) != 0) {
      state.SkipWithError("store not readable");
      break;
    }
    benchmark::DoNotOptimize(lists);
  }
  delete[] lists;
}
BENCHMARK(BM_ReadFullStore)->Unit(benchmark::kMillisecond);

// The file read and libplist's parse alone: the floor under the store reader.
void BM_LibplistParseFullStore(benchmark::State& state) {
  const std::string path = StorePath();
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string xml = s.str();
    plist_t root = nullptr;
    plist_from_xml(xml.data(), uint32_t(xml.size()), &root);
    if (root == nullptr) {
      state.SkipWithError("libplist did not parse the store");
      break;
    }
    benchmark::DoNotOptimize(root);
    plist_free(root);
  }
}
BENCHMARK(BM_LibplistParseFullStore)->Unit(benchmark::kMillisecond);

// One merge: a full store read, and a full spool whose entries match every stored RGB entry.
void BM_MergeFullLists(benchmark::State& state) {
  PlistForSpool = {};
  for (int slot = 0; slot < kProfileListSlots; ++slot) {
    ProfileRecord& r = PlistForSpool.profiles[slot];
    r.IndexOnDevice = slot + 1;
    r.ProfileClass = 1 + slot % 3;
    char name[16];
    std::snprintf(name, sizeof name, "P%03d_0.ICC", slot);
    vQVCopyField(r.FileName, sizeof r.FileName, name, std::strlen(name));
    r.Location = 4 + slot % 2;
    r.ProfileAvailability = 1;
  }
  PlistForSpool.iNum = kProfileListSlots;
  for (auto _ : state) {
    vRestructPlistSpool2Current(0);
    benchmark::DoNotOptimize(QVLastMergeResult());
  }
  if (QVLastMergeResult()->storeRead != 0) state.SkipWithError("store not readable");
}
BENCHMARK(BM_MergeFullLists)->Unit(benchmark::kMillisecond);

// Runs the program again under nss_wrapper with a temporary home; returns only on failure.
void vReexecWithPrivateHome(char** argv) {
  char dir[] = "/tmp/qv_bench_store.XXXXXX";
  if (mkdtemp(dir) == nullptr) return;
  fs::create_directories(std::string(dir) + "/home/Library/Preferences");
  const std::string passwd = std::string(dir) + "/passwd";
  const std::string group = std::string(dir) + "/group";
  std::ofstream(passwd) << "bench:x:" << getuid() << ":" << getgid() << ":bench:" << dir
                        << "/home:/bin/sh\n";
  std::ofstream(group) << "bench:x:" << getgid() << ":\n";
  setenv("LD_PRELOAD", "libnss_wrapper.so", 1);
  setenv("NSS_WRAPPER_PASSWD", passwd.c_str(), 1);
  setenv("NSS_WRAPPER_GROUP", group.c_str(), 1);
  setenv(kHomeVariable, dir, 1);
  execv("/proc/self/exe", argv);
}

}  // namespace

int main(int argc, char** argv) {
  const char* home = std::getenv(kHomeVariable);
  if (home == nullptr) {
    vReexecWithPrivateHome(argv);
    std::fprintf(stderr, "could not run under nss_wrapper with a private home\n");
    return 1;
  }
  const std::string path = StorePath();
  if (path.rfind(home, 0) != 0) {
    std::fprintf(stderr, "the store path %s is not in the private home\n", path.c_str());
    return 1;
  }
  std::ofstream(path, std::ios::binary) << FullStoreXml();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return 0;
}
