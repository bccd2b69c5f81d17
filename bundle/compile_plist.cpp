// Compiles an XML property list to its binary form: compile_plist INPUT OUTPUT. The bundle's
// information dictionary, window definitions and strings tables are built this way, so that a
// dialog reads them without parsing XML.
#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int Fail(const char* what, const char* path) {
  std::fprintf(stderr, "compile_plist: %s: %s\n", path, what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: compile_plist INPUT.xml OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return Fail("cannot be read", argv[1]);
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  plist_t root = nullptr;
  plist_from_xml(xml.c_str(), uint32_t(xml.size()), &root);
  if (root == nullptr) return Fail("is not an XML property list", argv[1]);
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bin, &length);
  plist_free(root);
  if (bin == nullptr) return Fail("has no binary form", argv[1]);
  const std::string out = std::string(argv[2]) + ".tmp";
  std::FILE* f = std::fopen(out.c_str(), "wb");
  const bool written = f != nullptr && std::fwrite(bin, 1, length, f) == length;
  const bool closed = f != nullptr && std::fclose(f) == 0;
  plist_to_bin_free(bin);
  if (!written || !closed || std::rename(out.c_str(), argv[2]) != 0) {
    std::remove(out.c_str());
    return Fail("cannot be written", argv[2]);
  }
  return 0;
}
