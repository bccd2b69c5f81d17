// The 8.3 file-name rule for profile files on the printer.
#include <cstring>

#include "edit_fields/edit_fields.h"

namespace {

constexpr std::size_t kBaseNameMaxBytes = 8;
constexpr std::size_t kExtensionMaxBytes = 3;
// The longest name the rule admits; anything longer fails, so no scan goes further.
constexpr std::size_t kNameMaxBytes = kBaseNameMaxBytes + 1 + kExtensionMaxBytes;

}  // namespace

// 1 for a name of 1 to 8 permitted bytes, optionally followed by a period and at most 3 more
// (periods included); 0 otherwise, also for a missing or empty name.
Boolean bJudgement8point3Format(const char* name) {
  if (name == nullptr) return 0;
  const std::size_t length = strnlen(name, kNameMaxBytes + 1);
  if (length == 0 || length > kNameMaxBytes || name[0] == '.') return 0;

  const char* period = static_cast<const char*>(std::memchr(name + 1, '.', length - 1));
  if (period == nullptr) {
    if (length > kBaseNameMaxBytes) return 0;
  } else {
    const std::size_t base = std::size_t(period - name);
    const std::size_t extension = length - base - 1;
    if (base > kBaseNameMaxBytes || extension > kExtensionMaxBytes) return 0;
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (!FileNameFilter(SInt32(SInt8(name[i])))) return 0;
  }
  return 1;
}
