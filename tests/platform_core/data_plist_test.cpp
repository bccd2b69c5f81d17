// Data objects, whole-file reading and atomic writing, property lists in XML and, for bundle
// resources, in binary.
#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using DataFiles = LiveObjectTest;
using PropertyLists = LiveObjectTest;

// Wraps the text's bytes by their counted size, so embedded NULs survive as long as the string
// itself was built with an explicit length. The caller owns the result and must release it.
CFDataRef MakeData(const std::string& text) {
  return CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                      CFIndex(text.size()));
}

// Copies by length rather than up to a terminator, so NUL bytes come back and empty data gives an
// empty string. The data is borrowed and stays the caller's to release.
std::string DataText(CFDataRef data) {
  return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                     std::size_t(CFDataGetLength(data)));
}

// Parses text as an XML property list; error receives the message (or "" on success).
CFPropertyListRef Parse(const std::string& text, std::string* error = nullptr) {
  // The data object is released straight after parsing, before the caller sees the list, so the
  // list has to stand on its own and may not lean on these bytes being kept for it.
  CFDataRef data = MakeData(text);
  CFStringRef why = nullptr;
  CFPropertyListRef plist =
      CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data, kCFPropertyListImmutable, &why);
  CFRelease(data);
  // why is still null after a success, which becomes the empty string. Callers reuse one error
  // string across several parses, so it has to be overwritten on success too.
  if (error != nullptr) *error = why == nullptr ? "" : Utf8(why);
  CFRelease(why);
  return plist;
}

// Leaves the plist element open: whoever uses it appends the root value and "</plist>", or leaves
// the end off on purpose to get a truncated document.
constexpr char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";

using ResourceReader = CFPropertyListRef (*)(CFDataRef, CFOptionFlags, CFStringRef*);

// Reads bytes as a bundle resource, by default as the platform reads one; error receives the
// message (or "" on success).
CFPropertyListRef ParseResource(const std::string& bytes, std::string* error = nullptr,
                                ResourceReader reader = PfPropertyListCreateFromResourceData) {
  CFDataRef data = MakeData(bytes);
  CFStringRef why = nullptr;
  // The options are fixed to immutable here. Tests that need mutable containers or strings call
  // the platform reader directly instead of going through this helper.
  CFPropertyListRef plist = reader(data, kCFPropertyListImmutable, &why);
  CFRelease(data);
  if (error != nullptr) *error = why == nullptr ? "" : Utf8(why);
  CFRelease(why);
  return plist;
}

// Reads bytes as a bundle resource through libplist's tree, as the platform once did.
CFPropertyListRef ParseResourceTree(const std::string& bytes, std::string* error = nullptr) {
  // Goes through the same helper with another reader, so both ways of reading get identical bytes,
  // options and error handling and their results can be compared directly.
  return ParseResource(bytes, error, PfPropertyListCreateFromBinaryTree);
}

// The binary form libplist writes for XML text.
std::string BinaryOf(const std::string& xml) {
  plist_t root = nullptr;
  plist_from_xml(xml.c_str(), uint32_t(xml.size()), &root);
  // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and this
  // function has to return a string.
  EXPECT_NE(root, nullptr) << xml;
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bin, &length);
  plist_free(root);
  // Built from the reported length since the binary form contains NUL bytes. The copy must be made
  // before the next line hands the buffer back to libplist.
  std::string out(bin, length);
  plist_to_bin_free(bin);
  return out;
}

// Writes the highest byte first: value 0x0102 at width 4 gives 00 00 01 02. Width may be at most
// 8, as a larger one would shift a 64-bit value by 64 bits or more, and bits above the width are
// dropped.
void AppendBigEndian(std::string& out, uint64_t value, int width) {
  for (int k = width - 1; k >= 0; --k) out += char((value >> (8 * k)) & 0xFF);
}

// Bytes given as numbers, NUL bytes included.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  // The cast keeps the low eight bits, so 0xFF gives the byte FF even where char is signed. Taking
  // numbers avoids string literals, in which a NUL would end the text early.
  for (int v : values) out += char(v);
  return out;
}

// A binary property list of the objects given (each its marker and what follows it, references
// refWidth bytes wide) with four-byte offsets; top names the top object.
std::string BinaryPlist(const std::vector<std::string>& objects, uint64_t top = 0,
                        int refWidth = 1) {
  // The eight magic bytes count towards offsets, so the first object lies at offset 8. With the
  // single object 10 01, the offset table starts at 10 and the whole list is 8 + 2 + 4 + 32 = 46
  // bytes long.
  std::string out = "bplist00";
  std::vector<uint64_t> offsets;
  for (const std::string& object : objects) {
    // The offset must be taken before the object is appended, while the size of the output is
    // still the object's starting position.
    offsets.push_back(out.size());
    out += object;
  }
  const uint64_t table = out.size();
  for (uint64_t offset : offsets) AppendBigEndian(out, offset, 4);
  // The trailer starts here and is 32 bytes: these 6, two single-byte widths, then three
  // eight-byte numbers for object count, top object and table offset. Nothing is checked, so tests
  // can ask for a top object out of range or a reference width of zero.
  out += std::string(6, '\0');
  out += char(4);  // offset width
  // Only records the width. The references inside the objects were already encoded by the caller
  // and must have been written with this same width, unless a mismatch is what the test wants.
  out += char(refWidth);
  AppendBigEndian(out, offsets.size(), 8);
  AppendBigEndian(out, top, 8);
  AppendBigEndian(out, table, 8);
  return out;
}

// A binary property list of arrays nested depth deep, each holding the next; with
// innermostHoldsRoot the innermost holds the outermost instead of nothing. Object references
// are four bytes wide.
std::string NestedBinaryArrays(int depth, bool innermostHoldsRoot = false) {
  std::vector<std::string> arrays;
  for (int k = 0; k < depth; ++k) {
    const bool innermost = k == depth - 1;
    // 0xA0 marks an array of no elements and 0xA1 an array of one. Depth 3 gives arrays referring
    // to object 1, then object 2, then an empty one; with innermostHoldsRoot the third refers to
    // object 0 and closes a cycle.
    std::string array(1, char(innermost && !innermostHoldsRoot ? 0xA0 : 0xA1));
    // The cast matters: where char is signed, the stored byte is negative and would not compare
    // equal to the int 0xA1. Four-byte references are needed because depths of 100000 do not fit
    // in two bytes.
    if (array[0] == char(0xA1)) AppendBigEndian(array, innermost ? 0 : uint64_t(k + 1), 4);
    arrays.push_back(array);
  }
  return BinaryPlist(arrays, 0, 4);
}

// The eight big-endian bytes of a double.
std::string DoubleBytes(double value) {
  std::string out;
  // Binary lists store reals and dates as the raw bits of the floating-point number, so the value
  // is reinterpreted and not converted. That also lets a NaN through unchanged.
  AppendBigEndian(out, std::bit_cast<uint64_t>(value), 8);
  return out;
}

// A binary property list whose top array holds a shared array nested ten deep, then a chain
// of arrays chainDepth long whose innermost holds the shared array again, chainDepth + 1 deep.
std::string SharedArrayReferredToDeeper(int chainDepth) {
  // Object 0 is the top array with two references of two bytes, 0x0001 and 0x000B: object 1 starts
  // the shared arrays (1 to 10) and object 11 starts the chain.
  std::vector<std::string> objects = {Bytes({0xA2, 0, 1, 0, 11})};
  for (int k = 1; k <= 10; ++k) objects.push_back(k < 10 ? Bytes({0xA1, 0, k + 1}) : Bytes({0xA0}));
  for (int k = 0; k < chainDepth; ++k) {
    // Chain array k is object 11 + k, so its successor is 12 + k, and the last one points back to
    // object 1. With chainDepth 2, object 11 holds 12 and object 12 holds 1.
    const int next = k + 1 < chainDepth ? 12 + k : 1;
    // The reference is split into high and low byte because the chain runs past object 255: for
    // chainDepth 503 the last chain array is object 513, written 02 01.
    objects.push_back(Bytes({0xA1, next >> 8, next & 0xFF}));
  }
  return BinaryPlist(objects, 0, 2);
}

// Writes twelve bytes, then three over them, and checks content, permissions and directory after
// the second write, since replacing an existing file is where old bytes, a reset mode or a stray
// temporary could show up.
TEST_F(DataFiles, WriteThenRead_RoundTripsAndReplacesAtomically) {
  scratch::Dir dir("qv_core");
  const std::string path = dir.file("store.plist");
  // The length is explicit because building from the literal alone would stop at the NUL: six
  // letters, the NUL, four letters and FF make 12.
  const std::string bytes("binary\0data\xFF", 12);
  CFDataRef data = MakeData(bytes);
  ASSERT_EQ(PfDataWriteToFile(data, path.c_str()), noErr);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);

  CFDataRef shorter = MakeData("new");
  ASSERT_EQ(PfDataWriteToFile(shorter, path.c_str()), noErr);
  CFDataRef read = PfDataCreateWithContentsOfFile(path.c_str());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(DataText(read), "new") << "a replaced file must not keep the old tail";
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "replacing a file keeps its permissions";
  // The scratch directory held nothing but store.plist, so exactly one entry must remain after
  // both writes.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "no temporary file may be left behind";

  CFRelease(read);
  CFRelease(shorter);
  CFRelease(data);
}

// Two kinds of failure are told apart when writing: a system error comes back as the negated
// errno, a missing argument as paramErr. The reader without a status argument reports failures as
// null alone.
TEST_F(DataFiles, Failures_ReportErrnoOrNull) {
  scratch::Dir dir("qv_core");
  CFDataRef data = MakeData("x");
  EXPECT_EQ(PfDataWriteToFile(data, dir.file("missing/dir/file").c_str()), -ENOENT);
  EXPECT_EQ(PfDataWriteToFile(nullptr, dir.file("f").c_str()), paramErr);
  EXPECT_EQ(PfDataCreateWithContentsOfFile(dir.file("absent").c_str()), nullptr);
  EXPECT_EQ(PfDataCreateWithContentsOfFile(dir.path().c_str()), nullptr) << "a directory";
  EXPECT_EQ(PfDataCreateWithContentsOfFile(nullptr), nullptr);
  CFRelease(data);

  // A capacity of 0 sets no limit, so the object may grow with each append. The second append must
  // land after the first and not replace it.
  CFMutableDataRef growing = CFDataCreateMutable(kCFAllocatorDefault, 0);
  CFDataAppendBytes(growing, reinterpret_cast<const UInt8*>("ab"), 2);
  CFDataAppendBytes(growing, reinterpret_cast<const UInt8*>("cd"), 2);
  EXPECT_EQ(DataText(growing), "abcd");
  CFRelease(growing);
}

// Writes text to path; the path.
std::string WriteFile(const std::string& path, const std::string& text) {
  // The stream is a temporary that is destroyed at the end of this statement, which flushes and
  // closes the file. The contents are therefore complete before the path is returned and used.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Covers both halves of the rule: the kind of file is judged after following links, and the limit
// is inclusive, so a file of ten bytes is read with limit 10 and refused with limit 9. /dev/zero
// stands for a source that never reaches its end.
TEST_F(DataFiles, ReadWithLimit_RefusesWhatIsNotARegularFileOfThatSize) {
  scratch::Dir dir("qv_core");
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string exact = WriteFile(dir.file("exact"), "0123456789");
  const std::string empty = WriteFile(dir.file("empty"), "");
  const std::string link = dir.file("link-to-fifo");
  ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
  struct Case {
    const char* what;
    std::string path;
    CFIndex limit;
    OSStatus status;
    // Null means the read must be refused. The empty string is a successful read of no bytes,
    // which is why the empty file with limit 0 expects a data object and not null.
    const char* text;  // the data read, when it is read
  } cases[] = {
      // A FIFO nobody writes would block an open or a read forever.
      {"a FIFO", fifo, 100, kPfNotRegularFileErr, nullptr},
      {"a link to a FIFO", link, 100, kPfNotRegularFileErr, nullptr},
      {"a directory", dir.path().string(), 100, kPfNotRegularFileErr, nullptr},
      {"a character device", "/dev/zero", 100, kPfNotRegularFileErr, nullptr},
      {"one byte over the limit", exact, 9, kPfFileTooLargeErr, nullptr},
      {"exactly the limit", exact, 10, noErr, "0123456789"},
      {"an empty file", empty, 0, noErr, ""},
      {"absent", dir.file("absent"), 100, -ENOENT, nullptr},
      {"an empty path", "", 100, paramErr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts at a value that is not noErr, so a successful read that forgets to store its status
    // is noticed.
    OSStatus status = 1;
    CFDataRef data = PfDataCreateWithContentsOfFile(c.path.c_str(), c.limit, &status);
    EXPECT_EQ(status, c.status);
    if (c.text == nullptr) {
      EXPECT_EQ(data, nullptr);
    } else {
      ASSERT_NE(data, nullptr);
      // Comparing with a C string is enough here because none of the expected contents hold a NUL.
      EXPECT_EQ(DataText(data), c.text);
      CFRelease(data);
    }
  }
  EXPECT_STREQ(PfFileStatusText(kPfNotRegularFileErr), "not a regular file");
  EXPECT_STREQ(PfFileStatusText(kPfFileTooLargeErr), "larger than its size limit");
  // Codes that are negated errno values get the system's own message, while the platform's two
  // file codes above have texts of their own.
  EXPECT_STREQ(PfFileStatusText(-ENOENT), std::strerror(ENOENT));
}

// The file is three bytes long, so limit 3 is just enough and limit 2 at the end must be refused
// with -1.
TEST_F(DataFiles, OpenForReading_GivesABlockingDescriptorOfTheFile) {
  scratch::Dir dir("qv_core");
  const std::string path = WriteFile(dir.file("f"), "abc");
  OSStatus status = 1;
  const int fd = PfFileOpenForReading(path.c_str(), 3, &status);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(status, noErr);
  // Opening with O_NONBLOCK is a common way not to hang on a FIFO, but the flag stays on the
  // descriptor until it is cleared, and it would then be passed on to whoever reads from it.
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0)
      << "a reader given the descriptor expects blocking reads";
  // One byte larger than the file and zeroed: the read asks for four bytes and gets three, and the
  // remaining zero terminates the text for the comparison below.
  char bytes[4] = {};
  EXPECT_EQ(read(fd, bytes, sizeof bytes), 3);
  EXPECT_STREQ(bytes, "abc");
  close(fd);
  EXPECT_EQ(PfFileOpenForReading(path.c_str(), 2, nullptr), -1);
}

// The bytes at path, or "<absent>".
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The marker sets a file that cannot be opened apart from an empty one, which gives the empty
  // string. It also makes later checks on content fail with a readable value.
  if (!in) return "<absent>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reading follows links but writing does not: even a link to a regular file is refused, so the
// link, its target and a dangling link's missing target must all be as before.
TEST_F(DataFiles, Write_RefusesAnythingButARegularFileAndLeavesItAsItWas) {
  scratch::Dir dir("qv_core");
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string target = WriteFile(dir.file("target"), "kept");
  const std::string link = dir.file("link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string dangling = dir.file("dangling");
  ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dangling.c_str()), 0);
  // A device node of its own (the null device's numbers), where a test may make one.
  const std::string device = dir.file("null");
  // Making a device node normally needs privilege. When it fails the row is skipped and the count
  // of directory entries below is one less, so the test also runs for an ordinary user.
  const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  const std::string sub = dir.file("sub");
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {{"a FIFO", fifo},
               {"a link to a regular file", link},
               {"a dangling link", dangling},
               {"a directory", sub},
               {"a device node", device}};
  CFDataRef data = MakeData("new");
  for (const Case& c : cases) {
    if (c.path == device && !haveDevice) continue;
    SCOPED_TRACE(c.what);
    // lstat looks at the link itself. stat would report the target's inode and mode instead, and
    // would fail outright on the dangling link.
    struct stat before {};
    ASSERT_EQ(lstat(c.path.c_str(), &before), 0);
    EXPECT_EQ(PfDataWriteToFile(data, c.path.c_str()), kPfNotRegularFileErr);
    struct stat after {};
    ASSERT_EQ(lstat(c.path.c_str(), &after), 0);
    // Renaming a new file over the path would put a different inode there, so an equal inode
    // together with an equal mode shows that the entry was not swapped for another.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the path must still name what stood there";
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
  EXPECT_EQ(FileText(target), "kept") << "a link's target is not written through the link";
  EXPECT_EQ(FileText(dir.file("nowhere")), "<absent>");
  // The entries are fifo, target, link, dangling and sub, which makes 5, and the device node as a
  // sixth where it could be made. A file created through the dangling link would raise the count
  // as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
            haveDevice ? 6 : 5)
      << "no temporary file may be left behind";
  CFRelease(data);
}

TEST_F(DataFiles, Write_ReplacedFileKeepsItsModeWithoutSetIDBits) {
  scratch::Dir dir("qv_core");
  const struct {
    // The set-user-ID bit (04000) and set-group-ID bit (02000) must go, while the sticky bit
    // (01000) and the ordinary permissions stay: 06711 becomes 0711, but 01644 remains 01644.
    mode_t before, after;
  } cases[] = {{04755, 0755}, {02750, 0750}, {06711, 0711}, {01644, 01644}, {0600, 0600}};
  CFDataRef data = MakeData("new");
  for (const auto& c : cases) {
    // The mode is traced as a plain number, so a failure message shows it in decimal: 04755
    // appears as 2541.
    SCOPED_TRACE(c.before);
    const std::string path = WriteFile(dir.file("f"), "old");
    ASSERT_EQ(chmod(path.c_str(), c.before), 0);
    ASSERT_EQ(PfDataWriteToFile(data, path.c_str()), noErr);
    EXPECT_EQ(FileText(path), "new");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask is 07777 and not 0777, since the three special bits are what this test is about.
    EXPECT_EQ(st.st_mode & 07777, c.after);
    // Removing the file lets the next row start from a newly created one instead of inheriting
    // this row's mode.
    unlink(path.c_str());
  }
  EXPECT_EQ(PfDataWriteToFile(data, ""), paramErr);
  CFRelease(data);
}

TEST_F(PropertyLists, NestedValues_RoundTripThroughXML) {
  CFMutableDictionaryRef root = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // The larger value is 2^53 + 1, the first positive integer a double cannot hold. Passing through
  // floating point anywhere would turn it into 9007199254740992 and the comparison would fail.
  const SInt64 minusOne = -1, big = 9007199254740993LL;
  // 2.2 has no exact binary form, so the written text needs enough digits to read back as the very
  // same double.
  const double gamma = 2.2;
  CFNumberRef n1 = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &minusOne);
  CFNumberRef n2 = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &big);
  CFNumberRef n3 = CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &gamma);
  // Holds a NUL, a control character and markup characters, none of which may be changed or cut
  // short on the way through the text form. The length of 5 is needed because of the leading NUL.
  CFDataRef blob = MakeData(std::string("\0\x01<&>", 5));
  CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, "Caf\xC3\xA9 <&> \xE6\xBC\xA2",
                                               kCFStringEncodingUTF8);
  CFMutableArrayRef list = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(list, kCFBooleanTrue);
  CFArrayAppendValue(list, kCFBooleanFalse);
  CFArrayAppendValue(list, n1);
  CFDictionarySetValue(root, CFSTR("Zeta first"), text);
  CFDictionarySetValue(root, CFSTR("Minus one"), n1);
  CFDictionarySetValue(root, CFSTR("Big"), n2);
  CFDictionarySetValue(root, CFSTR("Gamma"), n3);
  CFDictionarySetValue(root, CFSTR("Blob"), blob);
  CFDictionarySetValue(root, CFSTR("List"), list);

  CFDataRef xml = CFPropertyListCreateXMLData(kCFAllocatorDefault, root);
  ASSERT_NE(xml, nullptr);
  EXPECT_NE(DataText(xml).find("<integer>-1</integer>"), std::string::npos) << DataText(xml);
  CFStringRef error = nullptr;
  CFPropertyListRef back =
      CFPropertyListCreateFromXMLData(kCFAllocatorDefault, xml, kCFPropertyListImmutable, &error);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(error, nullptr);
  EXPECT_TRUE(CFEqual(back, root));
  // Compares pointers and not values: the booleans are two constant objects, and a parsed true has
  // to be that same constant.
  EXPECT_EQ(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(CFDictionaryGetValue(
                                       static_cast<CFDictionaryRef>(back), CFSTR("List"))),
                                   0),
            kCFBooleanTrue);
  const void* firstKey = nullptr;
  // CFDictionaryGetKeysAndValues fills in one slot per entry without knowing the size of the
  // array, so this must match the six keys set above.
  const void* keys[6];
  CFDictionaryGetKeysAndValues(static_cast<CFDictionaryRef>(back), keys, nullptr);
  firstKey = keys[0];
  // This key was added first but would come last of the six in alphabetical order, so a writer or
  // reader that sorts its keys fails here.
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(firstKey)), "Zeta first") << "document order is kept";

  // The dictionary and the list hold references of their own through their callbacks, so each
  // object made here still has its creation reference to give up.
  for (CFTypeRef o :
       {CFTypeRef(back), CFTypeRef(xml), CFTypeRef(root), CFTypeRef(n1), CFTypeRef(n2),
        CFTypeRef(n3), CFTypeRef(blob), CFTypeRef(text), CFTypeRef(list)})
    CFRelease(o);
}

TEST_F(PropertyLists, NegativeIntegerText_ReadsBackSigned) {
  CFPropertyListRef plist = Parse(std::string(kHeader) +
                                  "<array><integer>-5</integer><integer>-9223372036854775808"
                                  "</integer><integer>4294967296</integer></array></plist>");
  ASSERT_NE(plist, nullptr);
  // The smallest 64-bit value is written as a subtraction because 9223372036854775808 without its
  // sign does not fit a signed literal. The third value is 2^32, which a 32-bit conversion would
  // lose.
  const SInt64 expected[] = {-5, SInt64(-9223372036854775807LL - 1), 4294967296LL};
  for (CFIndex k = 0; k < 3; ++k) {
    SInt64 value = 0;
    EXPECT_TRUE(CFNumberGetValue(
        static_cast<CFNumberRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(plist), k)),
        kCFNumberSInt64Type, &value));
    EXPECT_EQ(value, expected[k]) << k;
  }
  CFRelease(plist);
}

// Integers past the signed 64-bit range share their bits with negative numbers: they must not
// read as those, and as no 32-bit integer either.
TEST_F(PropertyLists, IntegersAboveSignedRange_ReadAsNoNegativeNumber) {
  CFPropertyListRef plist =
      Parse(std::string(kHeader) +
            "<array><integer>18446744073709551615</integer><integer>9223372036854775808</integer>"
            "<integer>-1</integer><integer>9223372036854775807</integer></array></plist>");
  ASSERT_NE(plist, nullptr);
  // In order, 2^64 - 1 has the bits of -1 and 2^63 those of the smallest signed number. The other
  // two rows are true neighbours of those values that must still read exactly.
  const struct {
    bool exactInt64;
    SInt64 value;
  } expected[] = {{false, 0}, {false, 0}, {true, -1}, {true, INT64_MAX}};
  for (CFIndex k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    CFNumberRef n =
        static_cast<CFNumberRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(plist), k));
    SInt64 value = 0;
    SInt32 narrow = 7;
    EXPECT_EQ(bool(CFNumberGetValue(n, kCFNumberSInt64Type, &value)), expected[k].exactInt64);
    if (expected[k].exactInt64) {
      EXPECT_EQ(value, expected[k].value);
    } else {
      double d = 0;
      // The result is left unchecked because the conversion may lose precision: 2^64 - 1 rounds to
      // 2^64 as a double. What counts is that d comes out at 2^63 or more and not negative.
      CFNumberGetValue(n, kCFNumberDoubleType, &d);
      EXPECT_GE(d, 9223372036854775808.0) << "kept as the positive number it is";
      EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt32Type, &narrow));
    }
  }
  CFRelease(plist);
}

TEST_F(PropertyLists, Dates_ReadAndRoundTrip) {
  CFPropertyListRef plist = Parse(std::string(kHeader) +
                                  "<dict><key>When</key><date>2001-01-02T00:00:10Z</date>"
                                  "<key>Before</key><date>1970-01-01T00:00:00Z</date></dict>"
                                  "</plist>");
  ASSERT_NE(plist, nullptr);
  CFDictionaryRef dict = static_cast<CFDictionaryRef>(plist);
  CFTypeRef when = CFDictionaryGetValue(dict, CFSTR("When"));
  ASSERT_EQ(CFGetTypeID(when), CFDateGetTypeID());
  // Absolute time counts seconds from the start of 2001 in UTC, so one day and ten seconds is
  // 86400 + 10. The second date lies before that point and is negative: 1970 is 11323 days
  // earlier, and 11323 * 86400 = 978307200.
  EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(when)), 86410.0);
  EXPECT_EQ(
      CFDateGetAbsoluteTime(static_cast<CFDateRef>(CFDictionaryGetValue(dict, CFSTR("Before")))),
      -978307200.0);

  CFDataRef xml = CFPropertyListCreateXMLData(kCFAllocatorDefault, plist);
  ASSERT_NE(xml, nullptr);
  EXPECT_NE(DataText(xml).find("<date>2001-01-02T00:00:10Z</date>"), std::string::npos)
      << DataText(xml);
  CFPropertyListRef back = Parse(DataText(xml));
  EXPECT_TRUE(CFEqual(back, plist));
  // One second later than the date read, to show that equality looks at the time and not merely at
  // the type.
  CFDateRef other = CFDateCreate(kCFAllocatorDefault, 86411.0);
  EXPECT_FALSE(CFEqual(other, when));
  for (CFTypeRef o : {CFTypeRef(other), CFTypeRef(back), CFTypeRef(xml), plist}) CFRelease(o);
}

// Text that ends in markup and whitespace is parsed where it lies, any other from a terminated
// copy: both read as the parser reads them, trailing text after the root included.
TEST_F(PropertyLists, TrailingBytes_ReadAsTheParserReadsThem) {
  const std::string body = std::string(kHeader) + "<integer>12</integer></plist>";
  // The third row puts further digits after the closing tag; they must be ignored and not joined
  // to the value, which stays 12. The last row ends in the middle of the element, right after its
  // digits, and must be refused.
  const struct {
    std::string text;
    bool parses;
  } rows[] = {
      {body, true},
      {body + "\n  \r\n\t", true},
      {body + "12", true},
      {std::string(kHeader) + "<integer>12", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    std::string error;
    CFPropertyListRef plist = Parse(row.text, &error);
    ASSERT_EQ(plist != nullptr, row.parses) << error;
    if (plist == nullptr) {
      EXPECT_NE(error.find("not a property list"), std::string::npos) << error;
      continue;
    }
    SInt32 value = 0;
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(plist), kCFNumberSInt32Type, &value));
    EXPECT_EQ(value, 12);
    CFRelease(plist);
  }
}

TEST_F(PropertyLists, MalformedInput_ReturnsNullWithMessage) {
  // Rows containing NUL bytes give their length explicitly, or the literal would be cut at the
  // first one. The binary row begins with the genuine magic, yet this entry point takes XML alone
  // and refuses it like any other junk.
  const struct {
    const char* name;
    std::string text;
    const char* messagePart;
  } rows[] = {
      {"empty data", "", "empty"},
      {"plain text", "garbage", "not a property list"},
      {"unterminated string", std::string(kHeader) + "<string>never closed", "not a property list"},
      {"mismatched tags", std::string(kHeader) + "<dict><key>a</key><string>x</dict></plist>",
       "not a property list"},
      {"binary junk", std::string("\0\x01\xFF\xFEplist\x80\x81", 11), "not a property list"},
      {"binary property list", std::string("bplist00\xD0\x08\0\0\0\0\0\0\x01\x01", 18),
       "not a property list"},
      {"NUL byte inside a string",
       std::string(kHeader) + "<string>a" + std::string(1, '\0') + "b</string></plist>",
       "not a property list"},
      {"nested a hundred thousand deep",
       std::string(kHeader) +
           [] {
             // Balanced tags, 1.5 million characters of them, so depth is the sole thing wrong
             // with this document. It has to end in an error message and not in exhausted stack
             // space.
             std::string s;
             for (int k = 0; k < 100000; ++k) s += "<array>";
             for (int k = 0; k < 100000; ++k) s += "</array>";
             return s;
           }() +
           "</plist>",
       "too deeply"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    EXPECT_EQ(Parse(row.text, &error), nullptr);
    EXPECT_NE(error.find(row.messagePart), std::string::npos) << error;
  }
  // Null data gives null as well, and the place for the message may itself be null.
  EXPECT_EQ(CFPropertyListCreateFromXMLData(kCFAllocatorDefault, nullptr, 0, nullptr), nullptr);
}

// The counterpart to the depth refusal: a hundred nested dictionaries is ordinary input and must
// not trip the limit.
TEST_F(PropertyLists, ModerateNesting_IsAccepted) {
  std::string text(kHeader);
  for (int k = 0; k < 100; ++k) text += "<dict><key>k</key>";
  text += "<string>leaf</string>";
  for (int k = 0; k < 100; ++k) text += "</dict>";
  text += "</plist>";
  std::string error;
  CFPropertyListRef plist = Parse(text, &error);
  EXPECT_NE(plist, nullptr) << error;
  CFRelease(plist);
}

// Tags inside comments, CDATA sections, processing instructions and declarations are text, not
// nesting; closing tags and quoted '>' end where they do, so 600 levels opened and closed one
// after the other never count as deep.
TEST_F(PropertyLists, MarkupThatIsNotNesting_IsNotCountedAsDeep) {
  std::string tags;
  // These opening tags are never closed. Wherever they are pasted in below they must count as
  // text, since even one copy taken as markup would leave 600 levels open.
  for (int k = 0; k < 600; ++k) tags += "<array>";
  std::string siblings;
  // Each pair returns to the level it started from. A counter that missed the closing tags would
  // climb to 600 here although the true depth stays the same.
  for (int k = 0; k < 600; ++k) siblings += "<array></array>";
  // The quoted identifier holds a '>' so that a scan ending the declaration at the first one would
  // stop too early. The attribute of the string element below tries the same inside a tag.
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//x//y\" \"a>b\">";
  text += "<?pi " + tags + " ?><!-- " + tags + " --><plist version=\"1.0\"><array>";
  text += "<string note='x>y'><![CDATA[" + tags + "]]></string><!-- " + tags + " -->";
  text += siblings + "</array></plist>";
  std::string error;
  CFPropertyListRef plist = Parse(text, &error);
  ASSERT_NE(plist, nullptr) << error;
  ASSERT_EQ(CFGetTypeID(plist), CFArrayGetTypeID());
  // One string and 600 empty arrays; the comment between them adds no element.
  EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(plist)), 601);
  CFRelease(plist);
}

TEST_F(PropertyLists, ResourceData_ReadsBinaryAndXmlAlike) {
  const std::string xml =
      std::string(kHeader) +
      "<dict><key>Title</key><string>Caf\xC3\xA9 &lt;&amp;&gt; \xE6\xBC\xA2</string>"
      "<key>Minus one</key><integer>-1</integer><key>Big</key><integer>9007199254740993</integer>"
      "<key>Gamma</key><real>2.2</real><key>On</key><true/><key>Blob</key><data>AAE8Jj4=</data>"
      "<key>When</key><date>2024-03-01T12:00:00Z</date>"
      "<key>Items</key><array><dict><key>k</key><string>v</string></dict><array/></array>"
      "</dict></plist>";
  const std::string binary = BinaryOf(xml);
  // Makes sure that the second parse really takes the binary path. Without this, XML coming back
  // from the helper would make the comparison below meaningless.
  ASSERT_TRUE(binary.starts_with("bplist00"));
  std::string error;
  CFPropertyListRef fromXml = ParseResource(xml, &error);
  ASSERT_NE(fromXml, nullptr) << error;
  CFPropertyListRef fromBinary = ParseResource(binary, &error);
  ASSERT_NE(fromBinary, nullptr) << error;
  EXPECT_TRUE(CFEqual(fromXml, fromBinary));
  CFPropertyListRef plain = Parse(xml);
  EXPECT_TRUE(CFEqual(fromXml, plain));
  // Tickets and the profile store are read as XML only.
  EXPECT_EQ(Parse(binary, &error), nullptr);
  for (CFTypeRef o : {fromXml, fromBinary, plain}) CFRelease(o);
}

TEST_F(PropertyLists, ResourceData_MalformedBinaryRefusedWithMessage) {
  const std::string valid =
      BinaryOf(std::string(kHeader) + "<array><string>x</string></array></plist>");
  std::string tableOutside = valid;
  // The last byte of the trailer is the lowest byte of the table offset. Setting it to 0x7F moves
  // the table to 127, past the end of this short list.
  tableOutside[tableOutside.size() - 1] = char(0x7F);
  std::string objectOutside = NestedBinaryArrays(2);
  // Stepping back over the 32 trailer bytes lands on the last byte of the offset table, the low
  // byte of the second array's offset. It changes from 13 to 127 in a list of 54 bytes.
  objectOutside[objectOutside.size() - 32 - 1] = char(0x7F);
  // Strings patched after libplist wrote them: a NUL character put in place of the X, a length
  // that runs past the objects.
  const auto withNul = [](const std::string& xmlBody, const std::string& marked) {
    std::string bytes = BinaryOf(std::string(kHeader) + xmlBody + "</plist>");
    // XML cannot carry a NUL, so a placeholder is compiled and then patched. The marker's last
    // byte is the one overwritten: "aX" becomes 'a' and NUL, and for UTF-16 the unit 00 58 becomes
    // 00 00.
    const std::size_t at = bytes.find(marked);
    EXPECT_NE(at, std::string::npos) << marked;
    if (at != std::string::npos) bytes[at + marked.size() - 1] = '\0';
    return bytes;
  };
  std::string stringTooLong =
      BinaryOf(std::string(kHeader) + "<array><string>abc</string></array></plist>");
  // The byte before the characters is the marker, whose low half is the count. 0x53 means three
  // characters; 0x5E claims fourteen, which runs into the offset table.
  stringTooLong[stringTooLong.find("abc") - 1] = char(0x5E);
  const std::string kOne = Bytes({0x10, 1});
  // In the hand-made rows the high half of a marker is the type and the low half a count or size.
  // For integers and reals the size is a power of two, so 0x15 means 32 bytes. A dictionary lists
  // its key references before its value references: D1 01 02 maps object 1 to object 2.
  const struct {
    const char* name;
    std::string bytes;
    const char* messagePart;
    // Set on the rows where the two readers differ on purpose: the platform reader refuses the
    // bytes, while libplist repairs or converts them and returns a list.
    bool libplistAccepts = false;
  } rows[] = {
      {"magic only", "bplist00", "not a property list"},
      {"cut short", valid.substr(0, valid.size() - 5), "not a property list"},
      {"offset table outside the bytes", tableOutside, "not a property list"},
      {"object offset outside the objects", objectOutside, "not a property list"},
      {"array holding itself", NestedBinaryArrays(3, true), "not a property list"},
      {"NUL in an ASCII string", withNul("<array><string>aXb</string></array>", "aX"),
       "not a property list"},
      {"NUL in a UTF-16 string",
       withNul("<array><string>\xC3\xA9X</string></array>", std::string("\0X", 2)),
       "not a property list"},
      {"NUL in a key", withNul("<dict><key>kXy</key><string>v</string></dict>", "kX"),
       "not a property list"},
      {"string running past the objects", stringTooLong, "not a property list"},
      {"nested past the conversion's depth", NestedBinaryArrays(600), "too deeply"},
      {"more containers than the parser is given", NestedBinaryArrays(5000), "too deeply"},
      {"nested a hundred thousand deep", NestedBinaryArrays(100000), "too deeply"},
      {"no objects", BinaryPlist({}), "not a property list"},
      {"top object out of range", BinaryPlist({kOne}, 1), "not a property list"},
      {"reference out of range", BinaryPlist({Bytes({0xA1, 5}), kOne}), "not a property list"},
      {"references zero bytes wide", BinaryPlist({Bytes({0xA1}), kOne}, 0, 0),
       "not a property list"},
      {"array holding itself directly", BinaryPlist({Bytes({0xA1, 0})}), "not a property list"},
      {"dictionary holding itself through an array",
       BinaryPlist({Bytes({0xD1, 1, 2}), Bytes({0x51, 'k'}), Bytes({0xA1, 0})}),
       "not a property list"},
      {"shared array nested too deeply where referred to again", SharedArrayReferredToDeeper(503),
       "too deeply"},
      {"integer of 32 bytes", BinaryPlist({Bytes({0x15}) + std::string(32, '\1')}),
       "not a property list"},
      {"integer running past the objects", BinaryPlist({Bytes({0x13, 1})}), "not a property list"},
      {"real of 2 bytes", BinaryPlist({Bytes({0x21, 0, 1})}), "not a property list"},
      {"real of 16 bytes", BinaryPlist({Bytes({0x24}) + std::string(16, '\0')}),
       "not a property list"},
      {"date of 4 bytes", BinaryPlist({Bytes({0x32, 0x3F, 0x80, 0, 0})}), "not a property list"},
      {"data running past the objects", BinaryPlist({Bytes({0x45, 'a', 'b'})}),
       "not a property list"},
      {"data count that is no integer", BinaryPlist({Bytes({0x4F, 0x20, 3, 'a', 'b', 'c'})}),
       "not a property list"},
      {"array references past the objects", BinaryPlist({Bytes({0xA3, 1}), kOne}),
       "not a property list"},
      {"dictionary key that is an integer", BinaryPlist({Bytes({0xD1, 1, 1}), kOne}),
       "not a property list"},
      {"dictionary key that is a dictionary",
       BinaryPlist({Bytes({0xD1, 1, 2}), Bytes({0xD0}), kOne}), "not a property list"},
      {"null object", BinaryPlist({Bytes({0xA1, 1}), Bytes({0x00})}), "not a property list"},
      {"marker of no type", BinaryPlist({Bytes({0x70})}), "not a property list"},
      {"ordered set", BinaryPlist({Bytes({0xB1, 1}), kOne}), "not a property list"},
      {"UID", BinaryPlist({Bytes({0x80, 1})}), "not supported"},
      {"UID after other objects were read",
       BinaryPlist(
           {Bytes({0xA3, 1, 2, 3}), Bytes({0x51, 'k'}), Bytes({0xD1, 1, 1}), Bytes({0x80, 1})}),
       "not supported"},
      {"empty UTF-16 string", BinaryPlist({Bytes({0x60})}), "not a property list"},
      {"ASCII string that is not UTF-8", BinaryPlist({Bytes({0x51, 0xE9})}), "not valid UTF-8"},
      // libplist drops a surrogate without its partner and reads the rest.
      {"UTF-16 lead surrogate alone", BinaryPlist({Bytes({0x62, 0xD8, 0x3D, 0, 'a'})}),
       "not valid UTF-8", true},
      {"UTF-16 trail surrogate alone", BinaryPlist({Bytes({0x62, 0xDE, 0, 0, 'a'})}),
       "not valid UTF-8", true},
      {"UTF-16 lead surrogate at the end", BinaryPlist({Bytes({0x62, 0, 'a', 0xD8, 0x3D})}),
       "not valid UTF-8", true},
      {"UTF-16 lead surrogates twice before a trail",
       BinaryPlist({Bytes({0x63, 0xD8, 0x3D, 0xD8, 0x3D, 0xDE, 0})}), "not valid UTF-8", true},
      // libplist turns such a date into whatever its conversion to 32 bits gives.
      {"date past 2069", BinaryPlist({Bytes({0x33}) + DoubleBytes(3e9)}), "date out of range",
       true},
      {"date before 1933", BinaryPlist({Bytes({0x33}) + DoubleBytes(-2147483649.0)}),
       "date out of range", true},
      {"date that is no number", BinaryPlist({Bytes({0x33}) + DoubleBytes(std::nan(""))}),
       "date out of range", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    EXPECT_EQ(ParseResource(row.bytes, &error), nullptr);
    // Must come before the tree reader runs, since that call overwrites the same error string.
    EXPECT_NE(error.find(row.messagePart), std::string::npos) << error;
    CFPropertyListRef tree = ParseResourceTree(row.bytes, &error);
    // Checks both directions, so a row also fails if libplist begins to accept or to refuse
    // something it did not before. The date rows sit outside the signed 32-bit range of seconds
    // from 2001, or are no number at all.
    EXPECT_EQ(tree != nullptr, row.libplistAccepts) << error;
    if (tree != nullptr) CFRelease(tree);
  }
  std::string error;
  // A hundred levels must pass, which shows that the refusals above come from the depth and not
  // from this way of building nested arrays.
  CFPropertyListRef moderate = ParseResource(NestedBinaryArrays(100), &error);
  EXPECT_NE(moderate, nullptr) << error;
  CFRelease(moderate);
  EXPECT_EQ(PfPropertyListCreateFromResourceData(nullptr, 0, nullptr), nullptr);
}

// Every property list the build compiles into the bundle reads as its XML source does, and as
// libplist's tree of the compiled bytes gave it.
TEST_F(PropertyLists, ResourceData_CompiledBundleResourcesReadAsTheirXmlSources) {
  // Pairs of compiled file and XML source. The property list of the bundle itself is listed by
  // hand, because its source lies in the build directory and not in the resource tree walked
  // below.
  std::vector<std::pair<std::string, std::string>> files = {
      {QV_BUNDLE_DIR "/Contents/Info.plist", QV_BUILD_DIR "/bundle/Info.plist"}};
  const fs::path sources = QV_SOURCE_DIR "/bundle/Resources";
  for (const auto& entry : fs::recursive_directory_iterator(sources)) {
    const std::string extension = entry.path().extension();
    if (extension != ".nib" && extension != ".strings") continue;
    files.emplace_back(
        QV_BUNDLE_DIR "/Contents/Resources/" + fs::relative(entry.path(), sources).string(),
        entry.path().string());
  }
  // The first entry is there regardless, so more than one is needed to show that the walk found
  // resources at all.
  ASSERT_GT(files.size(), 1u);
  for (const auto& [compiled, source] : files) {
    SCOPED_TRACE(compiled);
    const std::string bytes = FileText(compiled);
    // A missing compiled file reads as "<absent>" and fails here. So does one that was copied as
    // XML, which the resource reader would otherwise accept without its binary path being tried.
    ASSERT_TRUE(bytes.starts_with("bplist00"));
    std::string error;
    CFPropertyListRef fromXml = Parse(FileText(source), &error);
    ASSERT_NE(fromXml, nullptr) << error;
    CFPropertyListRef fromBinary = ParseResource(bytes, &error);
    ASSERT_NE(fromBinary, nullptr) << error;
    CFPropertyListRef fromTree = ParseResourceTree(bytes, &error);
    ASSERT_NE(fromTree, nullptr) << error;
    EXPECT_TRUE(CFEqual(fromBinary, fromXml));
    EXPECT_TRUE(CFEqual(fromBinary, fromTree));
    for (CFTypeRef o : {fromXml, fromBinary, fromTree}) CFRelease(o);
  }
}

// Objects of every kind, as libplist writes them and as other writers may: each reads as the
// XML given, and as libplist's tree of the same bytes gave it.
TEST_F(PropertyLists, ResourceData_BinaryValuesReadAsTheirXml) {
  const std::string kOne = Bytes({0x10, 1});
  // A low half of F means that the count follows as an integer object, so 4F 10 03 introduces
  // three bytes. A set reads as an array, and a key given twice keeps its last value. Of a
  // nine-byte reference the low eight bytes count: 09 and seven zeros before 01 still name object
  // 1. The date is 8460 days and 12 hours after the start of 2001.
  const struct {
    const char* name;
    std::string bytes;
    std::string xml;
  } rows[] = {
      {"integer of 1 byte", BinaryPlist({Bytes({0x10, 5})}), "<integer>5</integer>"},
      {"integer of 2 bytes", BinaryPlist({Bytes({0x11, 1, 0})}), "<integer>256</integer>"},
      {"integer of 8 bytes, negative", BinaryPlist({Bytes({0x13}) + std::string(8, '\xFF')}),
       "<integer>-1</integer>"},
      {"integer of 16 bytes", BinaryPlist({Bytes({0x14}) + std::string(15, '\0') + "\x05"}),
       "<integer>5</integer>"},
      {"integer of 16 bytes above the signed range",
       BinaryPlist({Bytes({0x14}) + std::string(8, '\0') + std::string(8, '\xFF')}),
       "<integer>18446744073709551615</integer>"},
      {"real of 4 bytes", BinaryPlist({Bytes({0x22, 0x3F, 0xC0, 0, 0})}), "<real>1.5</real>"},
      {"real of 8 bytes", BinaryPlist({Bytes({0x23}) + DoubleBytes(2.2)}), "<real>2.2</real>"},
      {"date", BinaryPlist({Bytes({0x33}) + DoubleBytes(730987200)}),
       "<date>2024-03-01T12:00:00Z</date>"},
      {"booleans", BinaryPlist({Bytes({0xA2, 1, 2}), Bytes({0x09}), Bytes({0x08})}),
       "<array><true/><false/></array>"},
      {"empty data", BinaryPlist({Bytes({0x40})}), "<data></data>"},
      {"data with its count after the marker", BinaryPlist({Bytes({0x4F, 0x10, 3, 'a', 'b', 'c'})}),
       "<data>YWJj</data>"},
      {"count of 16 bytes",
       BinaryPlist({Bytes({0x4F, 0x14}) + std::string(15, '\0') +
                    "\x03"
                    "abc"}),
       "<data>YWJj</data>"},
      {"empty ASCII string", BinaryPlist({Bytes({0x50})}), "<string></string>"},
      {"ASCII string", BinaryPlist({Bytes({0x53, 'a', 'b', 'c'})}), "<string>abc</string>"},
      {"ASCII string holding UTF-8", BinaryPlist({Bytes({0x52, 0xC3, 0xA9})}),
       "<string>\xC3\xA9</string>"},
      {"UTF-16 string with a surrogate pair",
       BinaryPlist({Bytes({0x63, 0, 0xE9, 0xD8, 0x3D, 0xDE, 0})}),
       "<string>\xC3\xA9\xF0\x9F\x98\x80</string>"},
      {"set", BinaryPlist({Bytes({0xC1, 1}), kOne}), "<array><integer>1</integer></array>"},
      {"dictionary with a UTF-16 key",
       BinaryPlist({Bytes({0xD1, 1, 2}), Bytes({0x61, 0, 'k'}), kOne}),
       "<dict><key>k</key><integer>1</integer></dict>"},
      {"dictionary with a key twice",
       BinaryPlist({Bytes({0xD2, 1, 1, 2, 3}), Bytes({0x51, 'k'}), kOne, Bytes({0x10, 2})}),
       "<dict><key>k</key><integer>2</integer></dict>"},
      {"references of 2 bytes", BinaryPlist({Bytes({0xA1, 0, 1}), kOne}, 0, 2),
       "<array><integer>1</integer></array>"},
      {"references of 9 bytes", BinaryPlist({Bytes({0xA1, 9, 0, 0, 0, 0, 0, 0, 0, 1}), kOne}, 0, 9),
       "<array><integer>1</integer></array>"},
      {"top object not the first", BinaryPlist({kOne, Bytes({0xA1, 0})}, 1),
       "<array><integer>1</integer></array>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    CFPropertyListRef expected = Parse(std::string(kHeader) + row.xml + "</plist>", &error);
    ASSERT_NE(expected, nullptr) << error;
    CFPropertyListRef direct = ParseResource(row.bytes, &error);
    EXPECT_NE(direct, nullptr) << error;
    CFPropertyListRef tree = ParseResourceTree(row.bytes, &error);
    EXPECT_NE(tree, nullptr) << error;
    // These are EXPECTs, so a failed parse is reported and the loop goes on. The guard keeps a
    // null out of the comparison, and a null tree was already reported above.
    if (direct != nullptr) {
      EXPECT_TRUE(CFEqual(direct, expected));
      EXPECT_TRUE(tree == nullptr || CFEqual(direct, tree));
    }
    for (CFTypeRef o : {expected, direct, tree}) CFRelease(o);
  }
}

// An object referred to from several places is read once and shared when the objects are
// immutable; mutable containers are made for each reference, never more objects than the data
// has bytes.
TEST_F(PropertyLists, ResourceData_SharedObjectsReadOnce) {
  // An array holding one dictionary twice: {"k": [1]}.
  const std::string twice = BinaryPlist({Bytes({0xA2, 1, 1}), Bytes({0xD1, 2, 3}),
                                         Bytes({0x51, 'k'}), Bytes({0xA1, 4}), Bytes({0x10, 1})});
  // The count is taken before parsing and compared as a difference, so objects alive for other
  // reasons do not matter. The helper has released its data object by the time the count is read
  // again.
  const long live = PfLiveObjectCount();
  CFPropertyListRef shared = ParseResource(twice);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(PfLiveObjectCount() - live, 5) << "the arrays, the dictionary, its key, the integer";
  const CFArrayRef top = static_cast<CFArrayRef>(shared);
  // Both elements must be the same object and not merely equal ones.
  EXPECT_EQ(CFArrayGetValueAtIndex(top, 0), CFArrayGetValueAtIndex(top, 1));
  CFPropertyListRef tree = ParseResourceTree(twice);
  EXPECT_TRUE(CFEqual(shared, tree));

  CFDataRef data = MakeData(twice);
  CFPropertyListRef copies =
      PfPropertyListCreateFromResourceData(data, kCFPropertyListMutableContainers, nullptr);
  CFRelease(data);
  ASSERT_NE(copies, nullptr);
  EXPECT_TRUE(CFEqual(copies, shared));
  auto* first = static_cast<CFMutableDictionaryRef>(
      const_cast<void*>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(copies), 0)));
  const void* second = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(copies), 1);
  // Changing one copy is the proof of separateness: had both references led to one dictionary,
  // second would show the new value and still be equal.
  CFDictionarySetValue(first, CFSTR("k"), CFSTR("changed"));
  EXPECT_FALSE(CFEqual(first, second)) << "each reference has a dictionary of its own";
  for (CFTypeRef o : {shared, tree, copies}) CFRelease(o);

  // Asked for mutable strings too, each reference has a string of its own; keys stay immutable.
  data = MakeData(BinaryPlist(
      {Bytes({0xD2, 1, 2, 3, 3}), Bytes({0x51, 'k'}), Bytes({0x51, 'l'}), Bytes({0x51, 'v'})}));
  CFPropertyListRef leaves = PfPropertyListCreateFromResourceData(
      data, kCFPropertyListMutableContainersAndLeaves, nullptr);
  CFRelease(data);
  ASSERT_NE(leaves, nullptr);
  const CFDictionaryRef dict = static_cast<CFDictionaryRef>(leaves);
  auto* k =
      static_cast<CFMutableStringRef>(const_cast<void*>(CFDictionaryGetValue(dict, CFSTR("k"))));
  // Both keys refer to the same string object in the data. Appending to the value of "k" must give
  // "vw" there and leave the value of "l" as "v".
  CFStringAppend(k, CFSTR("w"));
  EXPECT_EQ(Utf8(k), "vw");
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFDictionaryGetValue(dict, CFSTR("l")))), "v");
  const void* keys[2] = {};
  CFDictionaryGetKeysAndValues(dict, keys, nullptr);
  for (const void* key : keys) {
    // Copying an immutable string yields the same object with one more reference, whereas a
    // mutable one has to be duplicated. Pointer equality therefore tells which kind the key is.
    CFStringRef copy = CFStringCreateCopy(nullptr, static_cast<CFStringRef>(key));
    EXPECT_EQ(copy, key) << "an immutable string is its own copy";
    CFRelease(copy);
  }
  CFRelease(leaves);

  // Sixty-four arrays, each holding the next twice: 65 objects, which libplist would copy into
  // 2^65 - 1 nodes and mutable containers into as many.
  std::vector<std::string> doubling;
  // Array k holds object k + 1 twice, so the last array, 63, refers to object 64, the integer
  // added next. Index 64 still fits a reference of one byte.
  for (int k = 0; k < 64; ++k) doubling.push_back(Bytes({0xA2, k + 1, k + 1}));
  doubling.push_back(Bytes({0x10, 1}));
  const std::string doubled = BinaryPlist(doubling);
  const long liveBefore = PfLiveObjectCount();
  std::string error;
  CFPropertyListRef once = ParseResource(doubled, &error);
  EXPECT_NE(once, nullptr) << error;
  // One object for each entry in the table: 64 arrays and the integer. Reading every reference
  // anew could not finish in any reasonable time or memory.
  EXPECT_EQ(PfLiveObjectCount() - liveBefore, 65);
  CFRelease(once);
  EXPECT_EQ(ParseResourceTree(doubled, &error), nullptr);
  EXPECT_NE(error.find("too often"), std::string::npos) << error;
  data = MakeData(doubled);
  CFStringRef why = nullptr;
  EXPECT_EQ(PfPropertyListCreateFromResourceData(data, kCFPropertyListMutableContainers, &why),
            nullptr);
  EXPECT_NE(Utf8(why).find("too often"), std::string::npos) << Utf8(why);
  CFRelease(why);
  CFRelease(data);

  // An array holding another of a thousand entries a thousand times: 3 objects, which as
  // mutable containers would hold a million entries.
  const auto thousandReferencesTo = [](int index) {
    // 0xAF is an array whose count follows, here as the two-byte integer 0x03E8, which is 1000.
    // The references after it are two bytes each, matching the width passed to BinaryPlist below.
    std::string array = Bytes({0xAF, 0x11, 0x03, 0xE8});
    for (int k = 0; k < 1000; ++k) array += Bytes({0, index});
    return array;
  };
  const std::string squared =
      BinaryPlist({thousandReferencesTo(1), thousandReferencesTo(2), Bytes({0x10, 1})}, 0, 2);
  CFPropertyListRef small = ParseResource(squared, &error);
  EXPECT_NE(small, nullptr) << error;
  CFRelease(small);
  data = MakeData(squared);
  // Copying would need 1000 * 1000 entries from about four kilobytes of data. Unlike the doubling
  // case this is shallow, so the refusal has to come from the amount copied and not from the
  // depth.
  EXPECT_EQ(PfPropertyListCreateFromResourceData(data, kCFPropertyListMutableContainers, &why),
            nullptr);
  EXPECT_NE(Utf8(why).find("too often"), std::string::npos) << Utf8(why);
  CFRelease(why);
  CFRelease(data);

  // A shared array of height 9 referred to again 503 deep nests as deep as the limit allows.
  CFPropertyListRef deepest = ParseResource(SharedArrayReferredToDeeper(502), &error);
  EXPECT_NE(deepest, nullptr) << error;
  CFRelease(deepest);
}

// A single value or key without a property-list form makes the whole write fail with null; no
// partial document is returned.
TEST_F(PropertyLists, ObjectsWithoutPlistForm_WriteNothing) {
  CFMutableDictionaryRef dict = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFUUIDRef uuid =
      CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR("76CCA5A4-3CE2-460D-B6AA-4AFBA1764ADE"));
  CFDictionarySetValue(dict, CFSTR("id"), uuid);
  EXPECT_EQ(CFPropertyListCreateXMLData(kCFAllocatorDefault, dict), nullptr);
  // Takes the first offending value out again, so that the next failure can be due to the key
  // alone.
  CFDictionaryRemoveValue(dict, CFSTR("id"));
  const int one = 1;
  CFNumberRef numberKey = CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &one);
  // The dictionary itself accepts a number as key, because its callbacks work for any object of
  // the library. The restriction to strings applies when the list is written.
  CFDictionarySetValue(dict, numberKey, CFSTR("v"));
  EXPECT_EQ(CFPropertyListCreateXMLData(kCFAllocatorDefault, dict), nullptr)
      << "property-list keys are strings";
  EXPECT_EQ(CFPropertyListCreateXMLData(kCFAllocatorDefault, nullptr), nullptr);
  CFRelease(numberKey);
  CFRelease(uuid);
  CFRelease(dict);
}

}  // namespace
