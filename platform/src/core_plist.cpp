// Property lists: XML text to objects and back, through libplist; a bundle's resources also in
// the binary form the build compiles them to, read straight into objects.
#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_internal.h"

namespace {

constexpr char kNotPropertyList[] = "The data is not a property list.";
constexpr char kEmptyData[] = "The data is empty.";
constexpr char kUnsupportedType[] = "The property list holds a type that is not supported.";
constexpr char kBadString[] = "The property list holds a string that is not valid UTF-8.";
constexpr char kTooDeep[] = "The property list is nested too deeply.";
constexpr char kTooManyReferences[] = "The property list refers to its objects too often.";
constexpr char kBadDate[] = "The property list holds a date out of range.";
// Deeper nesting than any real property list. libplist parses any depth but frees a tree
// recursively, so a few hundred thousand nested arrays would overflow the stack.
constexpr int kMaxDepth = 512;
// Far more containers than any bundle resource holds. A binary property list nests no deeper
// than the containers it holds (none may hold itself), so this many also keep libplist's
// recursive parse and free of the same bytes within the stack, where they are compared with it.
constexpr uint64_t kMaxBinaryContainers = 4096;
constexpr std::string_view kBinaryMagic = "bplist00";

struct MyPlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using MyPlist = std::unique_ptr<void, MyPlistFree>;

struct MyFree {
  void operator()(char* p) const { std::free(p); }
};
using MyCString = std::unique_ptr<char, MyFree>;

struct MyXmlFree {
  void operator()(char* p) const { plist_to_xml_free(p); }
};

// Appends value (a new reference, given up here) to array; false, with the array released,
// when there is no value.
bool bMyAppendOwned(CFMutableArrayRef array, CFTypeRef value) {
  if (value == nullptr) {
    CFRelease(array);
    return false;
  }
  CFArrayAppendValue(array, value);
  CFRelease(value);
  return true;
}

// An object for a libplist node; null with *why set when the node can't become one.
CFTypeRef MyFromNode(plist_t node, CFOptionFlags mutability, int depth, const char** why) {
  if (depth > kMaxDepth) {
    *why = kTooDeep;
    return nullptr;
  }
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      CFMutableDictionaryRef dict = CFDictionaryCreateMutable(
          kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* rawKey = nullptr;
        plist_t child = nullptr;
        plist_dict_next_item(node, it, &rawKey, &child);
        MyCString key(rawKey);
        if (child == nullptr) break;
        CFStringRef keyString = key ? PfStringCreateWithUTF8(key.get()) : nullptr;
        CFTypeRef value = keyString ? MyFromNode(child, mutability, depth + 1, why) : nullptr;
        if (keyString == nullptr && *why == nullptr) *why = kBadString;
        if (value == nullptr) {
          CFRelease(keyString);
          std::free(it);
          CFRelease(dict);
          return nullptr;
        }
        CFDictionarySetValue(dict, keyString, value);
        CFRelease(keyString);
        CFRelease(value);
      }
      std::free(it);
      return dict;
    }
    case PLIST_ARRAY: {
      CFMutableArrayRef array =
          CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
      const uint32_t n = plist_array_get_size(node);
      for (uint32_t k = 0; k < n; ++k) {
        if (!bMyAppendOwned(array,
                            MyFromNode(plist_array_get_item(node, k), mutability, depth + 1, why)))
          return nullptr;
      }
      return array;
    }
    case PLIST_STRING: {
      char* raw = nullptr;
      plist_get_string_val(node, &raw);
      MyCString text(raw);
      CFStringRef s = PfStringCreateWithUTF8(
          text ? text.get() : "", mutability == kCFPropertyListMutableContainersAndLeaves);
      if (s == nullptr) *why = kBadString;
      return s;
    }
    case PLIST_UINT: {
      SInt64 value = 0;
      if (PfPropertyListTreeIntegerValue(node, &value)) return new PfNumberObject(value);
      // Above the signed 64-bit range: kept as the nearest double, so that no reader takes it
      // for the negative number that shares its bits.
      uint64_t raw = 0;
      plist_get_uint_val(node, &raw);
      return new PfNumberObject(double(raw));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return new PfNumberObject(d);
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return b ? kCFBooleanTrue : kCFBooleanFalse;
    }
    case PLIST_DATA: {
      char* raw = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &raw, &length);
      MyCString bytes(raw);
      return CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.get()),
                          bytes ? CFIndex(length) : 0);
    }
    case PLIST_DATE: {
      int32_t seconds = 0;
      int32_t microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      return CFDateCreate(kCFAllocatorDefault, double(seconds) + double(microseconds) / 1e6);
    }
    default:
      // UIDs (binary keyed archives only) and anything newer.
      *why = kUnsupportedType;
      return nullptr;
  }
}

// A libplist node for an object; null when the object has no property-list form.
MyPlist MyToNode(CFTypeRef cf, int depth) {
  if (cf == nullptr || depth > kMaxDepth) return nullptr;
  switch (CFGetTypeID(cf)) {
    case kPfTypeDictionary: {
      CFDictionaryRef dict = static_cast<CFDictionaryRef>(cf);
      const CFIndex n = CFDictionaryGetCount(dict);
      std::vector<const void*> keys(static_cast<std::size_t>(n)),
          values(static_cast<std::size_t>(n));
      CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
      MyPlist node(plist_new_dict());
      for (CFIndex k = 0; k < n; ++k) {
        std::string key;
        if (CFGetTypeID(keys[k]) != kPfTypeString ||
            !PfStringToUTF8(static_cast<CFStringRef>(keys[k]), key))
          return nullptr;  // property-list keys are strings
        MyPlist child = MyToNode(values[k], depth + 1);
        if (!child) return nullptr;
        plist_dict_set_item(node.get(), key.c_str(), child.release());
      }
      return node;
    }
    case kPfTypeArray: {
      CFArrayRef array = static_cast<CFArrayRef>(cf);
      MyPlist node(plist_new_array());
      for (CFIndex k = 0; k < CFArrayGetCount(array); ++k) {
        MyPlist child = MyToNode(CFArrayGetValueAtIndex(array, k), depth + 1);
        if (!child) return nullptr;
        plist_array_append_item(node.get(), child.release());
      }
      return node;
    }
    case kPfTypeString: {
      std::string text;
      if (!PfStringToUTF8(static_cast<CFStringRef>(cf), text)) return nullptr;
      return MyPlist(plist_new_string(text.c_str()));
    }
    case kPfTypeNumber: {
      const PfNumberObject* n = static_cast<const PfNumberObject*>(PfObjectOf(cf));
      // libplist writes a uint64 holding a negative value's two's complement as that value.
      if (!n->isFloat) return MyPlist(plist_new_uint(uint64_t(n->i)));
      return MyPlist(plist_new_real(n->d));
    }
    case kPfTypeBoolean:
      return MyPlist(plist_new_bool(CFBooleanGetValue(static_cast<CFBooleanRef>(cf)) ? 1 : 0));
    case kPfTypeData: {
      CFDataRef data = static_cast<CFDataRef>(cf);
      return MyPlist(plist_new_data(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                                    uint64_t(CFDataGetLength(data))));
    }
    case kPfTypeDate: {
      const double at = CFDateGetAbsoluteTime(static_cast<CFDateRef>(cf));
      const double seconds = std::floor(at);
      if (!(seconds >= double(INT32_MIN) && seconds <= double(INT32_MAX))) return nullptr;
      return MyPlist(plist_new_date(int32_t(seconds), int32_t((at - seconds) * 1e6)));
    }
    default:
      return nullptr;
  }
}

// The constructs whose text doesn't nest, from their opening to their closing characters.
struct SkippedConstruct {
  std::string_view open;
  std::string_view close;
};
constexpr SkippedConstruct cstSkipped[] = {
    {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};

// Why XML text can't be handed to the parser, or null: a NUL byte anywhere (XML can't hold
// one; libplist would keep the node and abort when it is read), or elements nested deeper
// than kMaxDepth. One pass over the text before its first NUL, by searches for the next
// character that matters rather than a test of every byte; reaching that NUL, wherever the
// pass stands, refuses the text. Malformed markup is left to the parser to refuse.
const char* MyCheckXmlText(std::string_view xml) {
  const std::size_t nul = xml.find('\0');
  const char* const atEnd = nul == std::string_view::npos ? nullptr : kNotPropertyList;
  const std::string_view text = xml.substr(0, nul);
  const std::size_t n = text.size();
  int depth = 0;
  std::size_t k = 0;
  while (k < n) {
    k = text.find('<', k);
    if (k == std::string_view::npos) return atEnd;
    // Every skipped construct opens with "<!" or "<?", so the character after '<' sorts out the
    // plain tags without comparing the text against each opening.
    const char next = k + 1 < n ? text[k + 1] : '\0';
    const SkippedConstruct* skipped = nullptr;
    if (next == '!' || next == '?') {
      const std::string_view rest = text.substr(k);
      for (const SkippedConstruct& construct : cstSkipped) {
        if (rest.starts_with(construct.open)) {
          skipped = &construct;
          break;
        }
      }
    }
    if (skipped != nullptr) {
      const std::size_t close = text.find(skipped->close, k + skipped->open.size());
      if (close == std::string_view::npos) return atEnd;
      k = close + skipped->close.size();
      continue;
    }
    // The tag ends at the first '>' outside a quoted attribute value.
    const bool closing = next == '/';
    std::size_t end = k + 1;
    for (;;) {
      end = text.find_first_of("\"'>", end);
      if (end == std::string_view::npos) return atEnd;
      if (text[end] == '>') break;
      end = text.find(text[end], end + 1);  // the quoted value's end
      if (end == std::string_view::npos) return atEnd;
      ++end;
    }
    const bool selfClosing = text[end - 1] == '/';
    if (closing) {
      --depth;
    } else if (!selfClosing && ++depth > kMaxDepth) {
      return kTooDeep;
    }
    k = end + 1;
  }
  return atEnd;
}

// Whether the text ends in a tag's '>' and whitespace, so that no token the parser reads can
// run up to the end of the bytes: such text is parsed where it lies, any other is copied with a
// terminator first.
bool bMyEndsInMarkup(std::string_view xml) {
  const std::size_t last = xml.find_last_not_of(" \t\r\n");
  return last != std::string_view::npos && xml[last] == '>';
}

// The parsed tree of property-list data; null with *why set when it isn't one.
MyPlist MyParseXmlData(CFDataRef xmlData, const char** why) {
  if (CFGetTypeID(xmlData) != kPfTypeData) {
    *why = kNotPropertyList;
    return nullptr;
  }
  const CFIndex length = CFDataGetLength(xmlData);
  if (length == 0) {
    *why = kEmptyData;
    return nullptr;
  }
  if (length > CFIndex(UINT32_MAX)) {
    *why = kNotPropertyList;
    return nullptr;
  }
  const std::string_view xml(reinterpret_cast<const char*>(CFDataGetBytePtr(xmlData)),
                             std::size_t(length));
  *why = MyCheckXmlText(xml);
  if (*why != nullptr) return nullptr;
  plist_t raw = nullptr;
  if (bMyEndsInMarkup(xml)) {
    plist_from_xml(xml.data(), uint32_t(xml.size()), &raw);
  } else {
    const std::string terminated(xml);
    plist_from_xml(terminated.c_str(), uint32_t(terminated.size()), &raw);
  }
  if (raw == nullptr) *why = kNotPropertyList;
  return MyPlist(raw);
}

void MySetError(CFStringRef* errorString, const char* why) {
  if (errorString != nullptr) *errorString = PfStringCreateWithUTF8(why);
}

// Where the parts of binary property-list bytes lie, as their trailer gives them.
struct MyBinaryLayout {
  const unsigned char* data = nullptr;
  uint64_t objectsEnd = 0;  // where the offset table starts: every object lies before it
  unsigned offsetSize = 0;
  unsigned refSize = 0;
  uint64_t objectCount = 0;
  uint64_t topObject = 0;
};

// The big-endian unsigned integer of width bytes at p; of its last eight bytes when it is wider,
// as libplist reads wide references and counts.
uint64_t MyBigEndian(const unsigned char* p, uint64_t width) {
  if (width > 8) {
    p += width - 8;
    width = 8;
  }
  uint64_t value = 0;
  for (uint64_t k = 0; k < width; ++k) value = (value << 8) | p[k];
  return value;
}

uint64_t MyObjectOffset(const MyBinaryLayout& layout, uint64_t index) {
  return MyBigEndian(layout.data + layout.objectsEnd + index * layout.offsetSize,
                     layout.offsetSize);
}

// The marker of a data, string or container object and the count of bytes, characters or
// entries that follows it.
struct MyObjectHead {
  unsigned kind = 0;   // the marker's high four bits
  uint64_t count = 0;  // its low four bits, or the integer object after it when they are all set
  uint64_t start = 0;  // where the object's bytes or references begin
};

// The head of the object at offset; false when its count's integer object is no integer, is
// wider than maxCountWidth bytes or runs past the objects.
bool bMyReadHead(const MyBinaryLayout& layout, uint64_t offset, uint64_t maxCountWidth,
                 MyObjectHead* head) {
  const unsigned char* data = layout.data;
  head->kind = data[offset] >> 4;
  head->count = data[offset] & 0x0F;
  head->start = offset + 1;
  if (head->count != 0x0F) return true;
  const uint64_t at = head->start;
  if (at >= layout.objectsEnd || (data[at] >> 4) != 0x1 || (data[at] & 0x0F) > 7) return false;
  const uint64_t width = uint64_t(1) << (data[at] & 0x0F);
  if (width > maxCountWidth || layout.objectsEnd - at - 1 < width) return false;
  head->count = MyBigEndian(data + at + 1, width);
  head->start = at + 1 + width;
  return true;
}

// Whether the string object at offset (ASCII or UTF-16) lies before the offset table and holds
// no NUL character, which no resource holds and libplist, reading the same bytes where the two
// readings are compared, would keep and then abort on.
bool bMyBinaryStringSound(const MyBinaryLayout& layout, uint64_t offset) {
  MyObjectHead head;
  if (!bMyReadHead(layout, offset, 8, &head)) return false;
  const unsigned width = head.kind == 0x6 ? 2 : 1;
  if (head.count > (layout.objectsEnd - head.start) / width) return false;
  const unsigned char* chars = layout.data + head.start;
  for (uint64_t k = 0; k < head.count; ++k) {
    const unsigned char* unit = chars + k * width;
    if (unit[0] == 0 && (width == 1 || unit[1] == 0)) return false;
  }
  return true;
}

// Why binary property-list bytes can't be read, or null with *layout filled: a trailer or
// offset table outside the bytes, an object offset outside them, a string that runs past the
// objects or holds a NUL character, or more containers (arrays, sets, dictionaries) than
// kMaxBinaryContainers. The rest is refused as the objects are read.
const char* MyCheckBinary(std::string_view bytes, MyBinaryLayout* layout) {
  constexpr std::size_t kTrailerSize = 32;
  if (bytes.size() < kBinaryMagic.size() + kTrailerSize) return kNotPropertyList;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* trailer = data + bytes.size() - kTrailerSize;
  layout->data = data;
  layout->offsetSize = trailer[6];
  layout->refSize = trailer[7];
  layout->objectCount = MyBigEndian(trailer + 8, 8);
  layout->topObject = MyBigEndian(trailer + 16, 8);
  layout->objectsEnd = MyBigEndian(trailer + 24, 8);
  const uint64_t tableEnd = bytes.size() - kTrailerSize;
  if (layout->offsetSize < 1 || layout->offsetSize > 8 || layout->refSize < 1 ||
      layout->objectsEnd > tableEnd ||
      layout->objectCount > (tableEnd - layout->objectsEnd) / layout->offsetSize)
    return kNotPropertyList;
  uint64_t containers = 0;
  for (uint64_t k = 0; k < layout->objectCount; ++k) {
    const uint64_t offset = MyObjectOffset(*layout, k);
    if (offset < kBinaryMagic.size() || offset >= layout->objectsEnd) return kNotPropertyList;
    const unsigned kind = data[offset] >> 4;
    if ((kind == 0x5 || kind == 0x6) && !bMyBinaryStringSound(*layout, offset))
      return kNotPropertyList;
    if ((kind == 0xA || kind == 0xC || kind == 0xD) && ++containers > kMaxBinaryContainers)
      return kTooDeep;
  }
  return nullptr;
}

// Binary property-list bytes being read into objects. Each object is made once and shared by
// every reference to it, except the mutable ones a caller asked for: those are made again for
// each reference, never more objects and container entries in all than the data has bytes.
struct MyBinaryReader {
  struct Slot {
    CFTypeRef object = nullptr;  // the shared object, holding one reference
    int height = 0;              // how deep its contents nest below it
    bool open = false;           // being read: a reference to it now holds it in itself
  };
  MyBinaryReader(const MyBinaryLayout& l, CFOptionFlags mutability, uint64_t objectBudget)
      : layout(l),
        shareContainers(mutability == kCFPropertyListImmutable),
        shareStrings(mutability != kCFPropertyListMutableContainersAndLeaves),
        slots(l.objectCount),
        budget(objectBudget) {}
  ~MyBinaryReader() {
    for (const Slot& slot : slots)
      if (slot.object != nullptr) CFRelease(slot.object);
  }
  MyBinaryReader(const MyBinaryReader&) = delete;
  MyBinaryReader& operator=(const MyBinaryReader&) = delete;

  const MyBinaryLayout layout;
  const bool shareContainers;
  const bool shareStrings;
  std::vector<Slot> slots;  // by object index
  uint64_t budget;          // objects and container entries that may still be made
  const char* why = nullptr;
};

CFTypeRef MyReadObject(MyBinaryReader& r, uint64_t index, int depth, bool isKey, int* height);

// Takes count objects or entries from what may still be made; false with r.why set when that is
// less. Read once each, the objects and entries of any bytes fit what they have.
bool bMySpend(MyBinaryReader& r, uint64_t count) {
  if (r.budget < count) {
    r.why = kTooManyReferences;
    return false;
  }
  r.budget -= count;
  return true;
}

// The object index of the reference at offset; the caller has checked that it lies before the
// offset table.
uint64_t MyReference(const MyBinaryReader& r, uint64_t offset) {
  return MyBigEndian(r.layout.data + offset, r.layout.refSize);
}

// The count of fixed-width entries of the object at offset, checked to lie before the offset
// table; false when they don't.
bool bMyReadEntries(const MyBinaryReader& r, uint64_t offset, uint64_t entryWidth,
                    MyObjectHead* head) {
  return bMyReadHead(r.layout, offset, 128, head) &&
         head->count <= (r.layout.objectsEnd - head->start) / entryWidth;
}

// The width bytes after the marker at offset; null when they run past the objects.
const unsigned char* MyScalarBytes(const MyBinaryReader& r, uint64_t offset, uint64_t width) {
  if (r.layout.objectsEnd - offset - 1 < width) return nullptr;
  return r.layout.data + offset + 1;
}

// An integer of 1, 2, 4, 8 or 16 bytes. Eight bytes hold a negative number as its two's
// complement; sixteen an unsigned one, of which a value above the signed 64-bit range is kept
// as the nearest double, so that no reader takes it for the negative number sharing its bits.
CFTypeRef MyReadInteger(MyBinaryReader& r, uint64_t offset) {
  const unsigned widthBits = r.layout.data[offset] & 0x0F;
  const uint64_t width = uint64_t(1) << widthBits;
  const unsigned char* bytes = widthBits <= 4 ? MyScalarBytes(r, offset, width) : nullptr;
  if (bytes == nullptr) {
    r.why = kNotPropertyList;
    return nullptr;
  }
  const uint64_t raw = MyBigEndian(bytes, width);
  if (width == 16 && raw > uint64_t(INT64_MAX)) return new PfNumberObject(double(raw));
  return new PfNumberObject(SInt64(raw));
}

// The big-endian float (4 bytes) or double (8 bytes) after the marker at offset; false when the
// marker gives another width or the bytes run past the objects.
bool bMyReadReal(MyBinaryReader& r, uint64_t offset, double* value) {
  const unsigned widthBits = r.layout.data[offset] & 0x0F;
  const uint64_t width = uint64_t(1) << widthBits;
  const unsigned char* bytes =
      (widthBits == 2 || widthBits == 3) ? MyScalarBytes(r, offset, width) : nullptr;
  if (bytes == nullptr) {
    r.why = kNotPropertyList;
    return false;
  }
  const uint64_t raw = MyBigEndian(bytes, width);
  *value = width == 4 ? double(std::bit_cast<float>(uint32_t(raw))) : std::bit_cast<double>(raw);
  return true;
}

CFTypeRef MyReadReal(MyBinaryReader& r, uint64_t offset) {
  double value = 0;
  return bMyReadReal(r, offset, &value) ? new PfNumberObject(value) : nullptr;
}

// A date: seconds since 2001 as a double of 8 bytes. It is read as XML and the earlier binary
// reading give it, whole seconds (towards zero) and microseconds (of the fraction's size); one
// whose seconds don't fit 32 bits, or no number, is refused.
CFTypeRef MyReadDate(MyBinaryReader& r, uint64_t offset) {
  double at = 0;
  if ((r.layout.data[offset] & 0x0F) != 3) {
    r.why = kNotPropertyList;
    return nullptr;
  }
  if (!bMyReadReal(r, offset, &at)) return nullptr;
  if (!(at > double(INT32_MIN) - 1 && at < double(INT32_MAX) + 1)) {
    r.why = kBadDate;
    return nullptr;
  }
  const int32_t seconds = int32_t(at);
  const int32_t microseconds = int32_t(std::fabs(at - seconds) * 1e6);
  return CFDateCreate(kCFAllocatorDefault, double(seconds) + double(microseconds) / 1e6);
}

CFTypeRef MyReadData(MyBinaryReader& r, uint64_t offset) {
  MyObjectHead head;
  if (!bMyReadEntries(r, offset, 1, &head)) {
    r.why = kNotPropertyList;
    return nullptr;
  }
  return CFDataCreate(kCFAllocatorDefault, r.layout.data + head.start, CFIndex(head.count));
}

// Big-endian UTF-16 units as platform text; false when a surrogate is not one of a pair.
bool bMyReadUTF16(const unsigned char* bytes, uint64_t count, std::u16string& chars) {
  chars.resize(std::size_t(count));
  for (uint64_t k = 0; k < count; ++k)
    chars[std::size_t(k)] = char16_t((bytes[2 * k] << 8) | bytes[2 * k + 1]);
  for (std::size_t k = 0; k < chars.size(); ++k) {
    const char16_t unit = chars[k];
    if (unit < 0xD800 || unit > 0xDFFF) continue;
    if (unit > 0xDBFF || k + 1 == chars.size() || chars[k + 1] < 0xDC00 || chars[k + 1] > 0xDFFF)
      return false;
    ++k;
  }
  return true;
}

// An ASCII or UTF-16 string; a key is never mutable. Bytes of an "ASCII" string above 0x7F are
// read as UTF-8, as libplist hands them on.
CFTypeRef MyReadString(MyBinaryReader& r, uint64_t offset, bool isMutable) {
  MyObjectHead head;
  bMyReadHead(r.layout, offset, 8, &head);  // the check has read it
  const unsigned char* bytes = r.layout.data + head.start;
  const std::size_t count = std::size_t(head.count);
  std::u16string chars;
  if (head.kind == 0x6) {
    // libplist refuses an empty UTF-16 string.
    if (count == 0) {
      r.why = kNotPropertyList;
      return nullptr;
    }
    if (!bMyReadUTF16(bytes, count, chars)) {
      r.why = kBadString;
      return nullptr;
    }
    return PfStringCreateWithUnits(chars, isMutable);
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes), count);
  for (const char c : text) {
    if (UInt8(c) > 0x7F) {
      CFStringRef s = PfStringCreateWithUTF8(text, isMutable);
      if (s == nullptr) r.why = kBadString;
      return s;
    }
  }
  chars.assign(text.begin(), text.end());
  return PfStringCreateWithUnits(chars, isMutable);
}

// An array (or a set, read as an array) of the objects its references name.
CFTypeRef MyReadArray(MyBinaryReader& r, uint64_t offset, int depth, int* height) {
  MyObjectHead head;
  if (!bMyReadEntries(r, offset, r.layout.refSize, &head)) {
    r.why = kNotPropertyList;
    return nullptr;
  }
  if (!bMySpend(r, head.count)) return nullptr;
  CFMutableArrayRef array =
      CFArrayCreateMutable(kCFAllocatorDefault, CFIndex(head.count), &kCFTypeArrayCallBacks);
  for (uint64_t k = 0; k < head.count; ++k) {
    int below = 0;
    CFTypeRef value = MyReadObject(r, MyReference(r, head.start + k * r.layout.refSize), depth + 1,
                                   false, &below);
    if (!bMyAppendOwned(array, value)) return nullptr;
    *height = std::max(*height, below + 1);
  }
  return array;
}

// A dictionary: its key references, then as many value references; every key is a string.
CFTypeRef MyReadDictionary(MyBinaryReader& r, uint64_t offset, int depth, int* height) {
  MyObjectHead head;
  if (!bMyReadEntries(r, offset, 2 * uint64_t(r.layout.refSize), &head)) {
    r.why = kNotPropertyList;
    return nullptr;
  }
  if (!bMySpend(r, head.count)) return nullptr;
  CFMutableDictionaryRef dict =
      CFDictionaryCreateMutable(kCFAllocatorDefault, CFIndex(head.count),
                                &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  const uint64_t values = head.start + head.count * r.layout.refSize;
  for (uint64_t k = 0; k < head.count; ++k) {
    int below = 0;
    CFTypeRef key =
        MyReadObject(r, MyReference(r, head.start + k * r.layout.refSize), depth + 1, true, &below);
    CFTypeRef value = key == nullptr
                          ? nullptr
                          : MyReadObject(r, MyReference(r, values + k * r.layout.refSize),
                                         depth + 1, false, &below);
    if (value == nullptr) {
      if (key != nullptr) CFRelease(key);
      CFRelease(dict);
      return nullptr;
    }
    CFDictionarySetValue(dict, key, value);
    CFRelease(key);
    CFRelease(value);
    *height = std::max(*height, below + 1);
  }
  return dict;
}

// Whether the object of this kind may be shared by every reference to it.
bool bMyShared(const MyBinaryReader& r, unsigned kind, bool isKey) {
  switch (kind) {
    case 0x5:
    case 0x6:
      return isKey || r.shareStrings;
    case 0xA:
    case 0xC:
    case 0xD:
      return r.shareContainers;
    default:
      return true;
  }
}

// The object at index, nested depth deep (a new reference), and in *height how deep its
// contents nest; null with r.why set when it can't be read. A key must be a string.
CFTypeRef MyReadObject(MyBinaryReader& r, uint64_t index, int depth, bool isKey, int* height) {
  *height = 0;
  if (depth > kMaxDepth) {
    r.why = kTooDeep;
    return nullptr;
  }
  if (index >= r.layout.objectCount) {
    r.why = kNotPropertyList;
    return nullptr;
  }
  const uint64_t offset = MyObjectOffset(r.layout, index);
  const unsigned char marker = r.layout.data[offset];
  const unsigned kind = marker >> 4;
  MyBinaryReader::Slot& slot = r.slots[std::size_t(index)];
  const bool shared = bMyShared(r, kind, isKey);
  if (isKey && kind != 0x5 && kind != 0x6) {
    r.why = kNotPropertyList;
    return nullptr;
  }
  if (shared && slot.object != nullptr) {
    // Read again where it is referred to deeper than before, it may now nest too deeply.
    if (depth + slot.height > kMaxDepth) {
      r.why = kTooDeep;
      return nullptr;
    }
    *height = slot.height;
    return CFRetain(slot.object);
  }
  if (slot.open) {
    r.why = kNotPropertyList;  // the object holds itself
    return nullptr;
  }
  if (!bMySpend(r, 1)) return nullptr;
  slot.open = true;
  CFTypeRef object = nullptr;
  switch (kind) {
    case 0x0:
      if (marker == 0x08 || marker == 0x09) {
        object = marker == 0x09 ? kCFBooleanTrue : kCFBooleanFalse;
      } else {
        r.why = kNotPropertyList;  // null and fill bytes are no object
      }
      break;
    case 0x1:
      object = MyReadInteger(r, offset);
      break;
    case 0x2:
      object = MyReadReal(r, offset);
      break;
    case 0x3:
      object = MyReadDate(r, offset);
      break;
    case 0x4:
      object = MyReadData(r, offset);
      break;
    case 0x5:
    case 0x6:
      object = MyReadString(r, offset, !isKey && !r.shareStrings);
      break;
    case 0x8:
      r.why = kUnsupportedType;  // UIDs, of keyed archives only
      break;
    case 0xA:
    case 0xC:
      object = MyReadArray(r, offset, depth, height);
      break;
    case 0xD:
      object = MyReadDictionary(r, offset, depth, height);
      break;
    default:
      r.why = kNotPropertyList;
      break;
  }
  slot.open = false;
  if (object != nullptr && shared) {
    slot.object = CFRetain(object);
    slot.height = *height;
  }
  return object;
}

// The objects of binary property-list bytes; null with *why set when they aren't a property
// list.
CFPropertyListRef MyReadBinary(std::string_view bytes, CFOptionFlags mutability, const char** why) {
  MyBinaryLayout layout;
  *why = MyCheckBinary(bytes, &layout);
  if (*why != nullptr) return nullptr;
  MyBinaryReader r(layout, mutability, bytes.size());
  int height = 0;
  CFTypeRef result = MyReadObject(r, layout.topObject, 0, false, &height);
  *why = r.why;
  return result;
}

// The number of nodes in libplist's tree of the object at index, which copies an object for
// each reference to it, counted up to just past limit. sizes holds the counts so far by index
// (kOpenCount while one is being counted: such a reference is refused by the parser).
constexpr uint64_t kOpenCount = UINT64_MAX;
uint64_t MyTreeSize(const MyBinaryLayout& layout, uint64_t index, std::vector<uint64_t>& sizes,
                    uint64_t limit) {
  if (index >= layout.objectCount) return 1;
  if (sizes[index] != 0) return sizes[index] == kOpenCount ? 1 : sizes[index];
  const uint64_t offset = MyObjectOffset(layout, index);
  const unsigned kind = layout.data[offset] >> 4;
  const uint64_t perEntry = kind == 0xD ? 2 : 1;
  MyObjectHead head;
  if ((kind != 0xA && kind != 0xC && kind != 0xD) || !bMyReadHead(layout, offset, 128, &head) ||
      head.count > (layout.objectsEnd - head.start) / layout.refSize / perEntry)
    return sizes[index] = 1;
  sizes[index] = kOpenCount;
  uint64_t total = 1;
  for (uint64_t k = 0; k < head.count * perEntry && total <= limit; ++k) {
    const uint64_t child =
        MyBigEndian(layout.data + head.start + k * layout.refSize, layout.refSize);
    total += MyTreeSize(layout, child, sizes, limit);
  }
  return sizes[index] = std::min(total, limit + 1);
}

// libplist's tree of binary property-list bytes, checked as they are for the direct reading;
// null with *why set when it isn't one, or when the tree would hold more nodes than the data
// has bytes.
MyPlist MyParseBinaryTree(CFDataRef data, const char** why) {
  *why = kNotPropertyList;
  if (CFGetTypeID(data) != kPfTypeData) return nullptr;
  const std::string_view bytes(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                               std::size_t(CFDataGetLength(data)));
  if (!bytes.starts_with(kBinaryMagic) || bytes.size() > UINT32_MAX) return nullptr;
  MyBinaryLayout layout;
  *why = MyCheckBinary(bytes, &layout);
  if (*why != nullptr) return nullptr;
  std::vector<uint64_t> sizes(layout.objectCount);
  if (MyTreeSize(layout, layout.topObject, sizes, bytes.size()) > bytes.size()) {
    *why = kTooManyReferences;
    return nullptr;
  }
  plist_t raw = nullptr;
  plist_from_bin(bytes.data(), uint32_t(bytes.size()), &raw);
  *why = raw == nullptr ? kNotPropertyList : nullptr;
  return MyPlist(raw);
}

// The objects of a parsed tree; null with *errorString (optional) set as above.
CFPropertyListRef MyObjectsOf(MyPlist root, const char* why, CFOptionFlags mutability,
                              CFStringRef* errorString) {
  if (!root) {
    MySetError(errorString, why);
    return nullptr;
  }
  CFTypeRef result = MyFromNode(root.get(), mutability, 0, &why);
  if (result == nullptr) MySetError(errorString, why != nullptr ? why : kNotPropertyList);
  return result;
}

}  // namespace

CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef, CFDataRef xmlData,
                                                  CFOptionFlags mutability,
                                                  CFStringRef* errorString) {
  if (errorString != nullptr) *errorString = nullptr;
  const char* why = nullptr;
  MyPlist root = MyParseXmlData(xmlData, &why);
  return MyObjectsOf(std::move(root), why, mutability, errorString);
}

CFPropertyListRef PfPropertyListCreateFromResourceData(CFDataRef data, CFOptionFlags mutability,
                                                       CFStringRef* errorString) {
  if (errorString != nullptr) *errorString = nullptr;
  const char* why = kNotPropertyList;
  if (CFGetTypeID(data) == kPfTypeData) {
    const std::string_view bytes(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                                 std::size_t(CFDataGetLength(data)));
    if (!bytes.starts_with(kBinaryMagic))
      return CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data, mutability, errorString);
    CFPropertyListRef result = MyReadBinary(bytes, mutability, &why);
    if (result != nullptr) return result;
  }
  MySetError(errorString, why);
  return nullptr;
}

CFPropertyListRef PfPropertyListCreateFromBinaryTree(CFDataRef data, CFOptionFlags mutability,
                                                     CFStringRef* errorString) {
  if (errorString != nullptr) *errorString = nullptr;
  const char* why = nullptr;
  MyPlist root = MyParseBinaryTree(data, &why);
  return MyObjectsOf(std::move(root), why, mutability, errorString);
}

void* PfPropertyListCreateTreeFromXMLData(CFDataRef xmlData, CFStringRef* errorString) {
  if (errorString != nullptr) *errorString = nullptr;
  const char* why = nullptr;
  MyPlist root = MyParseXmlData(xmlData, &why);
  if (!root) MySetError(errorString, why);
  return root.release();
}

bool PfPropertyListTreeIntegerValue(void* node, SInt64* value) {
  if (plist_get_node_type(static_cast<plist_t>(node)) != PLIST_UINT || value == nullptr)
    return false;
  // libplist keeps every integer in a uint64: a negative one as its two's complement, one
  // above the signed range marked by its wider size, which only a comparison with a node of
  // the ordinary size shows.
  uint64_t raw = 0;
  plist_get_uint_val(static_cast<plist_t>(node), &raw);
  if (raw > uint64_t(INT64_MAX)) {
    MyPlist ordinary(plist_new_uint(raw));
    if (!plist_compare_node_value(static_cast<plist_t>(node), ordinary.get())) return false;
  }
  *value = SInt64(raw);
  return true;
}

CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef, CFPropertyListRef plist) {
  MyPlist root = MyToNode(plist, 0);
  if (!root) return nullptr;
  char* raw = nullptr;
  uint32_t length = 0;
  plist_to_xml(root.get(), &raw, &length);
  std::unique_ptr<char, MyXmlFree> xml(raw);
  if (!xml) return nullptr;
  return CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(xml.get()),
                      CFIndex(length));
}
