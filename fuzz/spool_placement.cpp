// Fuzzes the placement of received variables into the spool list: OIDs, types and value bytes
// as a device could send them. The count is checked after every placement, every record once
// the input's variables are placed (a record broken by any placement stays broken).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "profiles/device_query.h"

namespace {

// Reads the input as a run of variables. Per variable: a flags byte (bit 0: start the OID with
// the table entry; bits 1-2: value type INTEGER, OCTET STRING, NULL or an exception), a tail
// length, two bytes per tail sub-identifier, a value length, then the value bytes.
struct Input {
  const std::uint8_t* at;
  size_t left;
  bool Byte(std::uint8_t* out) {
    if (left == 0) return false;
    *out = *at++;
    --left;
    return true;
  }
};

constexpr u_char cstTypes[] = {ASN_INTEGER, ASN_OCTET_STR, ASN_NULL, SNMP_ENDOFMIBVIEW};

// The count a placement leaves: bounded, and grown by one at most when the variable counts a row.
void vCheckCount(SInt32 countBefore, bool countsRow) {
  const SInt32 count = PlistForSpool.iNum;
  if (count < 0 || count > kProfileListSlots) std::abort();
  if (count != countBefore && (!countsRow || count != countBefore + 1)) std::abort();
}

// The records placements keep: terminated text fields, untouched states.
void vCheckRecords() {
  for (const ProfileRecord& record : PlistForSpool.profiles) {
    if (record.InMenu != 0) std::abort();
    if (record.FileName[kProfileNameBytes - 1] != 0) std::abort();
    if (record.ProfileName[kProfileNameBytes - 1] != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  vSpoolPlist(nullptr, 0, nullptr, true);
  Input in{data, size};
  std::uint8_t flags = 0;
  while (in.Byte(&flags)) {
    std::vector<oid> name;
    if (flags & 1)
      name.assign(kDeviceProfileEntryOid, kDeviceProfileEntryOid + kDeviceProfileEntryLength);
    std::uint8_t tail = 0;
    if (!in.Byte(&tail)) break;
    for (int i = 0; i < tail % 8; ++i) {
      std::uint8_t high = 0, low = 0;
      if (!in.Byte(&high) || !in.Byte(&low)) break;
      name.push_back(oid(high) << 8 | low);
    }
    std::uint8_t valueLength = 0;
    if (!in.Byte(&valueLength)) break;
    const size_t length = valueLength < in.left ? valueLength : in.left;
    // The value lives in its own allocation, so a read past its end shows under the sanitizer.
    std::vector<std::uint8_t> value(in.at, in.at + length);
    in.at += length;
    in.left -= length;

    netsnmp_variable_list var{};
    long integer = 0;
    var.type = cstTypes[(flags >> 1) & 3];
    if (var.type == ASN_INTEGER) {
      if (!value.empty()) {
        std::memcpy(&integer, value.data(), length < sizeof integer ? length : sizeof integer);
      }
      var.val.integer = &integer;
      var.val_len = sizeof integer;
    } else {
      var.val.string = value.empty() ? nullptr : value.data();
      var.val_len = value.size();
    }
    const SInt32 countBefore = PlistForSpool.iNum;
    const bool countsRow = name.size() >= kInstanceOidLength &&
                           name[kDeviceProfileEntryLength] == kColumnIndexOnDevice &&
                           var.type == ASN_INTEGER;
    vSpoolPlist(name.empty() ? nullptr : name.data(), name.size(), &var, false);
    vCheckCount(countBefore, countsRow);
  }
  vCheckRecords();
  return 0;
}
