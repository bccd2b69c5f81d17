// Property lists: XML text to objects and back, through libplist; a bundle's resources also in
// the binary form the build compiles them to.
#include <plist/plist.h>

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
// Deeper nesting than any real property list. libplist parses any depth but frees a tree
// recursively, so a few hundred thousand nested arrays would overflow the stack.
constexpr int kMaxDepth = 512;
// A binary property list nests no deeper than the containers it holds (libplist refuses a
// container that holds itself), so this many keep libplist's recursive parse and free within
// the stack; far more than any bundle resource holds. Deeper than kMaxDepth is then refused by
// the conversion.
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
        CFTypeRef value = MyFromNode(plist_array_get_item(node, k), mutability, depth + 1, why);
        if (value == nullptr) {
          CFRelease(array);
          return nullptr;
        }
        CFArrayAppendValue(array, value);
        CFRelease(value);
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
// than kMaxDepth. One pass over the text; malformed markup is left to the parser to refuse.
const char* MyCheckXmlText(std::string_view xml) {
  int depth = 0;
  std::size_t k = 0;
  const std::size_t n = xml.size();
  while (k < n) {
    const char c = xml[k];
    if (c == 0) return kNotPropertyList;
    if (c != '<') {
      ++k;
      continue;
    }
    const std::string_view rest = xml.substr(k);
    const SkippedConstruct* skipped = nullptr;
    for (const SkippedConstruct& construct : cstSkipped) {
      if (rest.starts_with(construct.open)) {
        skipped = &construct;
        break;
      }
    }
    if (skipped != nullptr) {
      k += skipped->open.size();
      while (k < n && !xml.substr(k).starts_with(skipped->close)) {
        if (xml[k] == 0) return kNotPropertyList;
        ++k;
      }
      k += skipped->close.size();
      continue;
    }
    // The tag ends at the first '>' outside a quoted attribute value.
    const bool closing = rest.starts_with("</");
    char quote = 0;
    std::size_t end = k + 1;
    for (; end < n; ++end) {
      const char t = xml[end];
      if (t == 0) return kNotPropertyList;
      if (quote != 0) {
        if (t == quote) quote = 0;
      } else if (t == '"' || t == '\'') {
        quote = t;
      } else if (t == '>') {
        break;
      }
    }
    if (end >= n) return nullptr;
    const bool selfClosing = xml[end - 1] == '/';
    if (closing) {
      --depth;
    } else if (!selfClosing && ++depth > kMaxDepth) {
      return kTooDeep;
    }
    k = end + 1;
  }
  return nullptr;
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

// The big-endian unsigned integer of width bytes at p.
uint64_t MyBigEndian(const unsigned char* p, unsigned width) {
  uint64_t value = 0;
  for (unsigned k = 0; k < width; ++k) value = (value << 8) | p[k];
  return value;
}

// Whether the string object at offset (ASCII or UTF-16, its length in the marker's low bits or
// in the integer object after it) lies before end and holds no NUL character: libplist keeps
// such a string and aborts when it is read.
bool bMyBinaryStringSound(const unsigned char* data, uint64_t offset, uint64_t end) {
  const unsigned kind = data[offset] >> 4;
  const unsigned width = kind == 0x6 ? 2 : 1;
  uint64_t count = data[offset] & 0x0F;
  uint64_t start = offset + 1;
  if (count == 0x0F) {
    if (start >= end || (data[start] >> 4) != 0x1) return false;
    const unsigned size = 1u << (data[start] & 0x0F);
    if (size > 8 || end - start - 1 < size) return false;
    count = MyBigEndian(data + start + 1, size);
    start += 1 + size;
  }
  if (count > (end - start) / width) return false;
  for (uint64_t k = 0; k < count; ++k) {
    const unsigned char* unit = data + start + k * width;
    if (unit[0] == 0 && (width == 1 || unit[1] == 0)) return false;
  }
  return true;
}

// Why binary property-list bytes can't be handed to the parser, or null: a trailer or offset
// table outside the bytes, an object offset outside them, a string that runs past the objects
// or holds a NUL character, or more containers (arrays, sets, dictionaries) than
// kMaxBinaryContainers. The rest is left to the parser to refuse.
const char* MyCheckBinary(std::string_view bytes) {
  constexpr std::size_t kTrailerSize = 32;
  if (bytes.size() < kBinaryMagic.size() + kTrailerSize) return kNotPropertyList;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* trailer = data + bytes.size() - kTrailerSize;
  const unsigned offsetSize = trailer[6];
  const uint64_t objectCount = MyBigEndian(trailer + 8, 8);
  const uint64_t tableOffset = MyBigEndian(trailer + 24, 8);
  const uint64_t objectsEnd = bytes.size() - kTrailerSize;
  if (offsetSize < 1 || offsetSize > 8 || tableOffset > objectsEnd ||
      objectCount > (objectsEnd - tableOffset) / offsetSize)
    return kNotPropertyList;
  uint64_t containers = 0;
  for (uint64_t k = 0; k < objectCount; ++k) {
    const uint64_t offset = MyBigEndian(data + tableOffset + k * offsetSize, offsetSize);
    if (offset < kBinaryMagic.size() || offset >= tableOffset) return kNotPropertyList;
    const unsigned kind = data[offset] >> 4;
    if ((kind == 0x5 || kind == 0x6) && !bMyBinaryStringSound(data, offset, tableOffset))
      return kNotPropertyList;
    if ((kind == 0xA || kind == 0xC || kind == 0xD) && ++containers > kMaxBinaryContainers)
      return kTooDeep;
  }
  return nullptr;
}

// The parsed tree of a bundle resource's data, binary or XML; null with *why set when it isn't
// a property list.
MyPlist MyParseResourceData(CFDataRef data, const char** why) {
  if (CFGetTypeID(data) != kPfTypeData) {
    *why = kNotPropertyList;
    return nullptr;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                               std::size_t(CFDataGetLength(data)));
  if (!bytes.starts_with(kBinaryMagic)) return MyParseXmlData(data, why);
  if (bytes.size() > UINT32_MAX) {
    *why = kNotPropertyList;
    return nullptr;
  }
  *why = MyCheckBinary(bytes);
  if (*why != nullptr) return nullptr;
  plist_t raw = nullptr;
  plist_from_bin(bytes.data(), uint32_t(bytes.size()), &raw);
  if (raw == nullptr) *why = kNotPropertyList;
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
  const char* why = nullptr;
  MyPlist root = MyParseResourceData(data, &why);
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
