// URLs (file paths, schemes, network locations) and UUIDs (parsing, text, constants).
#include <string>

#include "core_test_support.h"

namespace {

using URLs = LiveObjectTest;
using UUIDs = LiveObjectTest;

CFStringRef MakeString(const char* text) {
  return CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
}

CFURLRef MakeURL(const char* text) {
  CFStringRef s = MakeString(text);
  CFURLRef url = CFURLCreateWithString(kCFAllocatorDefault, s, nullptr);
  CFRelease(s);
  return url;
}

TEST_F(URLs, NetLocationTable_HostAndPortWithoutUserInfo) {
  const struct {
    const char* uri;
    const char* location;  // null: none
  } rows[] = {
      {"socket://10.0.0.7:9100", "10.0.0.7:9100"},
      {"lpd://10.0.0.7:515/queue", "10.0.0.7:515"},
      {"ipp://printer.local/ipp/print", "printer.local"},
      {"ipp://admin:secret@printer.local:631/ipp", "printer.local:631"},
      {"snmp://[::1]:161", "[::1]:161"},
      {"http://host?query", "host"},
      {"usb://Vendor/Model?serial=1", "Vendor"},
      {"file:///tmp/x", nullptr},
      {"direct:/dev/usb/lp0", nullptr},
      {"ipp://user@/path", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.uri);
    CFURLRef url = MakeURL(row.uri);
    ASSERT_NE(url, nullptr);
    CFStringRef location = CFURLCopyNetLocation(url);
    if (row.location == nullptr) {
      EXPECT_EQ(location, nullptr) << Utf8(location);
    } else {
      EXPECT_EQ(Utf8(location), row.location);
    }
    CFRelease(location);
    CFRelease(url);
  }
}

TEST_F(URLs, CreateWithString_NeedsAScheme) {
  for (const char* text : {"no scheme here", "/just/a/path", "1abc:x", "", ":x"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(MakeURL(text), nullptr);
  }
  CFURLRef url = MakeURL("IPP://Host/x");
  EXPECT_EQ(Utf8Consumed(CFURLCopyScheme(url)), "IPP");
  EXPECT_EQ(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle), nullptr) << "not a file URL";
  CFRelease(url);
}

TEST_F(URLs, FileSystemPath_EncodesAndDecodesAwkwardCharacters) {
  const struct {
    const char* path;
    bool isDirectory;
    const char* url;
  } rows[] = {
      {"/tmp/a b%/caf\xC3\xA9.ppd", false, "file:///tmp/a%20b%25/caf%C3%A9.ppd"},
      {"/tmp/q?#x", false, "file:///tmp/q%3F%23x"},
      {"/opt/Color Options.plugin", true, "file:///opt/Color%20Options.plugin/"},
      {"/", true, "file:///"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    CFStringRef path = MakeString(row.path);
    CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle,
                                                 row.isDirectory);
    EXPECT_EQ(Utf8(CFURLGetString(url)), row.url);
    EXPECT_EQ(Utf8Consumed(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle)), row.path);
    CFRelease(url);
    CFRelease(path);
  }
}

TEST_F(URLs, FileSystemPath_RefusesBrokenEscapesAndOtherHosts) {
  for (const char* text : {"file:///tmp/%zz", "file:///tmp/%4", "file:///tmp/nul%00byte",
                           "file:///tmp/%FF", "file://elsewhere/tmp/x"}) {
    SCOPED_TRACE(text);
    CFURLRef url = MakeURL(text);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle), nullptr);
    CFRelease(url);
  }
  CFURLRef local = MakeURL("file://localhost/tmp/x");
  EXPECT_EQ(Utf8Consumed(CFURLCopyFileSystemPath(local, kCFURLPOSIXPathStyle)), "/tmp/x");
  CFRelease(local);
}

// A path's bytes go in and come out as they are, also bytes that are no UTF-8, which a string
// can't hold; a buffer too small for the path and its terminator gets nothing.
TEST_F(URLs, FileSystemRepresentation_BytesWhateverTheirEncoding) {
  const std::string latin1 = "/tmp/caf\xE9 1.ppd";
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(latin1.data()), CFIndex(latin1.size()),
      false);
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(Utf8(CFURLGetString(url)), "file:///tmp/caf%E9%201.ppd");
  EXPECT_EQ(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle), nullptr);
  UInt8 bytes[64];
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(url, true, bytes, sizeof bytes));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes)), latin1);
  EXPECT_TRUE(CFURLGetFileSystemRepresentation(url, true, bytes, CFIndex(latin1.size() + 1)));
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(url, true, bytes, CFIndex(latin1.size())));
  CFRelease(url);
  CFURLRef web = MakeURL("http://example.com/x");
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(web, true, bytes, sizeof bytes));
  CFRelease(web);
}

TEST_F(URLs, AppendingPathComponent_AddsOneSeparatorAndEncodes) {
  CFURLRef dir = MakeURL("file:///opt/bundle/");
  CFURLRef file = MakeURL("file:///opt/bundle");
  CFStringRef name = MakeString("Info list.plist");
  CFURLRef a = CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, dir, name, false);
  CFURLRef b = CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, file, name, false);
  EXPECT_EQ(Utf8(CFURLGetString(a)), "file:///opt/bundle/Info%20list.plist");
  EXPECT_TRUE(CFEqual(a, b));
  for (CFTypeRef o : {CFTypeRef(dir), CFTypeRef(file), CFTypeRef(name), CFTypeRef(a), CFTypeRef(b)})
    CFRelease(o);
}

TEST_F(UUIDs, Parse_CaseInsensitiveAndStrictLength) {
  CFUUIDRef upper =
      CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR("76CCA5A4-3CE2-460D-B6AA-4AFBA1764ADE"));
  CFUUIDRef lower =
      CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR("76cca5a4-3ce2-460d-b6aa-4afba1764ade"));
  ASSERT_NE(upper, nullptr);
  EXPECT_TRUE(CFEqual(upper, lower));
  EXPECT_EQ(CFHash(upper), CFHash(lower));
  EXPECT_EQ(Utf8Consumed(CFUUIDCreateString(kCFAllocatorDefault, lower)),
            "76CCA5A4-3CE2-460D-B6AA-4AFBA1764ADE");
  const CFUUIDBytes bytes = CFUUIDGetUUIDBytes(upper);
  EXPECT_EQ(bytes.byte0, 0x76);
  EXPECT_EQ(bytes.byte15, 0xDE);
  CFRelease(upper);
  CFRelease(lower);

  for (const char* bad :
       {"76CCA5A4-3CE2-460D-B6AA-4AFBA1764AD", "76CCA5A4-3CE2-460D-B6AA-4AFBA1764ADE0",
        "76CCA5A4-3CE2-460D-B6AA-4AFBA1764ADG", "76CCA5A43CE2-460D-B6AA-4AFBA1764ADE0",
        "{76CCA5A4-3CE2-460D-B6AA-4AFBA1764A}", ""}) {
    SCOPED_TRACE(bad);
    CFStringRef s = MakeString(bad);
    EXPECT_EQ(CFUUIDCreateFromString(kCFAllocatorDefault, s), nullptr);
    CFRelease(s);
  }
  EXPECT_EQ(CFUUIDCreateFromString(kCFAllocatorDefault, nullptr), nullptr);
}

TEST_F(UUIDs, Constant_OnePerValueImmortalAndEqualToParsed) {
  const long live = PfLiveObjectCount();
  CFUUIDRef a = IUnknownUUID;
  CFUUIDRef b = IUnknownUUID;
  EXPECT_EQ(a, b);
  CFRelease(a);
  EXPECT_EQ(PfLiveObjectCount(), live);
  CFUUIDRef parsed =
      CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR("00000000-0000-0000-c000-000000000046"));
  EXPECT_TRUE(CFEqual(a, parsed));
  CFRelease(parsed);
  CFUUIDRef fromBytes = CFUUIDCreateFromUUIDBytes(kCFAllocatorDefault, CFUUIDGetUUIDBytes(a));
  EXPECT_TRUE(CFEqual(fromBytes, a));
  EXPECT_NE(fromBytes, a);
  CFRelease(fromBytes);
}

}  // namespace
