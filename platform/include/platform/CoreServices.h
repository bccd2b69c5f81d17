// Object services of the platform layer: reference-counted strings, numbers, arrays,
// dictionaries, data, UUIDs, URLs, property lists, bundles and the plug-in service.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

// Marks a function that a shared object exports by name (a plug-in's factory).
#define PF_EXPORT __attribute__((visibility("default")))

// ---------------------------------------------------------------------------------------------
// Scalar types and statuses
// ---------------------------------------------------------------------------------------------

using Boolean = unsigned char;
using UInt8 = std::uint8_t;
using SInt8 = std::int8_t;
using UInt16 = std::uint16_t;
using SInt16 = std::int16_t;
using UInt32 = std::uint32_t;
using SInt32 = std::int32_t;
using UInt64 = std::uint64_t;
using SInt64 = std::int64_t;
using UniChar = std::uint16_t;  // one UTF-16 code unit
using OSStatus = SInt32;
using OSErr = SInt16;
using OSType = UInt32;
using CFIndex = long;
using CFTypeID = unsigned long;
using CFOptionFlags = unsigned long;
using CFHashCode = unsigned long;
using ItemCount = unsigned long;

constexpr OSStatus noErr = 0;
constexpr OSStatus paramErr = -50;
constexpr OSStatus memFullErr = -108;
constexpr OSStatus fnfErr = -43;
// A reference that names no live object of the expected kind.
constexpr OSStatus kPfInvalidReferenceErr = -30580;

// Four-character code from a string literal: PfFourCC("qvco") == 'qvco'.
constexpr OSType PfFourCC(const char (&s)[5]) {
  return (OSType(UInt8(s[0])) << 24) | (OSType(UInt8(s[1])) << 16) | (OSType(UInt8(s[2])) << 8) |
         OSType(UInt8(s[3]));
}

struct CFRange {
  CFIndex location;
  CFIndex length;
};
inline CFRange CFRangeMake(CFIndex location, CFIndex length) {
  return CFRange{location, length};
}

enum CFComparisonResult : CFIndex {
  kCFCompareLessThan = -1,
  kCFCompareEqualTo = 0,
  kCFCompareGreaterThan = 1
};
constexpr CFOptionFlags kCFCompareCaseInsensitive = 1;

// ---------------------------------------------------------------------------------------------
// Objects: every object is reference counted; the layer counts the live ones.
// ---------------------------------------------------------------------------------------------

using CFTypeRef = const void*;
using CFAllocatorRef = const void*;
constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

struct PfStringObject;
struct PfNumberObject;
struct PfBooleanObject;
struct PfArrayObject;
struct PfDictionaryObject;
struct PfDataObject;
struct PfUUIDObject;
struct PfURLObject;
struct PfBundleObject;
struct PfDateObject;

using CFStringRef = const PfStringObject*;
using CFMutableStringRef = PfStringObject*;
using CFNumberRef = const PfNumberObject*;
using CFBooleanRef = const PfBooleanObject*;
using CFArrayRef = const PfArrayObject*;
using CFMutableArrayRef = PfArrayObject*;
using CFDictionaryRef = const PfDictionaryObject*;
using CFMutableDictionaryRef = PfDictionaryObject*;
using CFDataRef = const PfDataObject*;
using CFMutableDataRef = PfDataObject*;
using CFUUIDRef = const PfUUIDObject*;
using CFURLRef = const PfURLObject*;
using CFBundleRef = PfBundleObject*;
using CFDateRef = const PfDateObject*;
using CFPlugInRef = PfBundleObject*;
using CFPropertyListRef = CFTypeRef;

// Retain adds one to the count and returns the object; null is returned unchanged.
CFTypeRef CFRetain(CFTypeRef cf);
// Release drops one from the count and frees the object at zero; null is ignored.
void CFRelease(CFTypeRef cf);
CFIndex CFGetRetainCount(CFTypeRef cf);
CFTypeID CFGetTypeID(CFTypeRef cf);
// Equal by value for strings, numbers, booleans, data, UUIDs, URLs, arrays and dictionaries;
// by identity otherwise. Null equals nothing.
Boolean CFEqual(CFTypeRef a, CFTypeRef b);
CFHashCode CFHash(CFTypeRef cf);

// One owned reference, released with its owner: CFPtr<CFStringRef> name(CFStringCreate...(...)).
struct CFReleaser {
  void operator()(CFTypeRef cf) const { CFRelease(cf); }
};
template <typename Ref>
using CFPtr = std::unique_ptr<std::remove_pointer_t<Ref>, CFReleaser>;

// Number of objects created and not yet freed (constant strings and booleans excluded).
long PfLiveObjectCount();

CFTypeID CFStringGetTypeID();
CFTypeID CFNumberGetTypeID();
CFTypeID CFBooleanGetTypeID();
CFTypeID CFArrayGetTypeID();
CFTypeID CFDictionaryGetTypeID();
CFTypeID CFDataGetTypeID();
CFTypeID CFUUIDGetTypeID();
CFTypeID CFURLGetTypeID();
CFTypeID CFBundleGetTypeID();
CFTypeID CFDateGetTypeID();

// ---------------------------------------------------------------------------------------------
// Strings: UTF-16 code units; lengths, ranges and indexes count UTF-16 units.
// ---------------------------------------------------------------------------------------------

using CFStringEncoding = UInt32;
constexpr CFStringEncoding kCFStringEncodingMacRoman = 0;
constexpr CFStringEncoding kCFStringEncodingMacJapanese = 1;
constexpr CFStringEncoding kCFStringEncodingUnicode = 0x0100;  // UTF-16, host byte order
constexpr CFStringEncoding kCFStringEncodingISOLatin1 = 0x0201;
constexpr CFStringEncoding kCFStringEncodingWindowsLatin1 = 0x0500;
constexpr CFStringEncoding kCFStringEncodingASCII = 0x0600;
constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
constexpr CFStringEncoding kCFStringEncodingInvalidId = 0xFFFFFFFFu;

// An immortal string for a literal (UTF-8); retain and release do nothing on it.
CFStringRef PfConstantString(const char* utf8);
#define CFSTR(literal) PfConstantString("" literal "")

// Creation returns null when the bytes are not valid in the encoding or memory runs out.
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding enc);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding enc, Boolean isExternalRepresentation);
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars,
                                         CFIndex numChars);
CFStringRef CFStringCreateWithSubstring(CFAllocatorRef alloc, CFStringRef str, CFRange range);
CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef str);
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc, CFIndex maxLength);
CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef alloc, CFIndex maxLength,
                                             CFStringRef str);
void CFStringAppend(CFMutableStringRef str, CFStringRef appended);
void CFStringAppendCString(CFMutableStringRef str, const char* cStr, CFStringEncoding enc);
void CFStringReplace(CFMutableStringRef str, CFRange range, CFStringRef replacement);

CFIndex CFStringGetLength(CFStringRef str);
UniChar CFStringGetCharacterAtIndex(CFStringRef str, CFIndex idx);
void CFStringGetCharacters(CFStringRef str, CFRange range, UniChar* buffer);
// Converts to a NUL-terminated string; false (and buffer[0] = 0 when bufferSize > 0) when the
// text can't be represented in the encoding or doesn't fit with its terminator.
Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize, CFStringEncoding enc);
// Converts the characters of range; returns how many UTF-16 units were converted, and the bytes
// used through usedBufLen. A null buffer measures only. lossByte 0 stops at the first character
// that the encoding lacks; otherwise that byte stands in for it.
CFIndex CFStringGetBytes(CFStringRef str, CFRange range, CFStringEncoding enc, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen,
                         CFIndex* usedBufLen);
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding enc);
CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFOptionFlags options);

// ---------------------------------------------------------------------------------------------
// Numbers and booleans
// ---------------------------------------------------------------------------------------------

using CFNumberType = CFIndex;
constexpr CFNumberType kCFNumberSInt8Type = 1;
constexpr CFNumberType kCFNumberSInt16Type = 2;
constexpr CFNumberType kCFNumberSInt32Type = 3;
constexpr CFNumberType kCFNumberSInt64Type = 4;
constexpr CFNumberType kCFNumberFloat64Type = 6;
constexpr CFNumberType kCFNumberIntType = 9;
constexpr CFNumberType kCFNumberLongType = 10;
constexpr CFNumberType kCFNumberDoubleType = 13;

CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType type, const void* valuePtr);
// Stores the value converted to type; false when the conversion loses range or precision (the
// converted value is stored all the same, as far as it goes).
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr);
Boolean CFNumberIsFloatType(CFNumberRef number);

extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
Boolean CFBooleanGetValue(CFBooleanRef boolean);

// Dates: seconds since 2001-01-01 00:00:00 UTC.
using CFAbsoluteTime = double;
CFDateRef CFDateCreate(CFAllocatorRef alloc, CFAbsoluteTime at);
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date);

// ---------------------------------------------------------------------------------------------
// Arrays and dictionaries. With the kCFType call-backs values are retained while held;
// with null call-backs they are held without retaining.
// ---------------------------------------------------------------------------------------------

struct CFArrayCallBacks {
  bool retainsValues;
};
struct CFDictionaryKeyCallBacks {
  bool retainsKeys;
};
struct CFDictionaryValueCallBacks {
  bool retainsValues;
};
extern const CFArrayCallBacks kCFTypeArrayCallBacks;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

CFArrayRef CFArrayCreate(CFAllocatorRef alloc, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks);
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                       const CFArrayCallBacks* callBacks);
CFIndex CFArrayGetCount(CFArrayRef array);
// Null for an index outside 0..count-1.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex idx);
void CFArrayAppendValue(CFMutableArrayRef array, const void* value);
void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex idx);
void CFArrayRemoveAllValues(CFMutableArrayRef array);
// One value of PfArrayAppendEntryWithASCIIStrings: an object, or, with object null, the ASCII
// text of a string that the entry is made with.
struct PfArrayValue {
  const void* object;
  const char* ascii;
};
// The most values of an entry made by PfArrayAppendEntryWithASCIIStrings.
constexpr CFIndex kPfMaxEntryValues = 8;
// Appends to a mutable array that retains its values a new entry: an array made whole of the
// values, whose values given as text are new immutable strings (values given as the same text
// pointer are one string). The entry and its strings are made in a block of memory that the array
// keeps for its entries, with no allocation of their own, and are freed with the other entries
// of the block in one go, once the array and every reference to any of them are gone. A
// reference to the entry or to one of its strings is a reference to its block (their retain
// count is the block's), so that each stays whole while it is held, also after the array is
// released; the block holds the objects among the values for the entry. The caller's references
// stay the caller's. False, nothing appended and nothing retained, when a text is not ASCII or is
// longer than 65,535 characters, for more than kPfMaxEntryValues values or a text given as null,
// for any other array, or when memory runs out.
bool PfArrayAppendEntryWithASCIIStrings(CFMutableArrayRef array, const PfArrayValue* values,
                                        CFIndex numValues);

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks);
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity,
                                                     CFDictionaryRef dict);
CFIndex CFDictionaryGetCount(CFDictionaryRef dict);
// Borrowed value, or null when the key is absent.
const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key);
Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dict, const void* key, const void** value);
Boolean CFDictionaryContainsKey(CFDictionaryRef dict, const void* key);
void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value);
void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, const void* key);
// Keys and values in insertion order; either array may be null.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void** keys, const void** values);

// ---------------------------------------------------------------------------------------------
// Data
// ---------------------------------------------------------------------------------------------

CFDataRef CFDataCreate(CFAllocatorRef alloc, const UInt8* bytes, CFIndex length);
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef alloc, CFIndex capacity);
void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef data);
const UInt8* CFDataGetBytePtr(CFDataRef data);

// ---------------------------------------------------------------------------------------------
// UUIDs: the 36-character text form (8-4-4-4-12 hexadecimal digits) and its sixteen bytes
// ---------------------------------------------------------------------------------------------

struct CFUUIDBytes {
  UInt8 byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7;
  UInt8 byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15;
};

// Null when the text is not a UUID in its 36-character form.
CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef alloc, CFStringRef uuidStr);
CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef alloc, CFUUIDBytes bytes);
// An immortal UUID, one per value.
CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef alloc, UInt8 b0, UInt8 b1, UInt8 b2,
                                         UInt8 b3, UInt8 b4, UInt8 b5, UInt8 b6, UInt8 b7, UInt8 b8,
                                         UInt8 b9, UInt8 b10, UInt8 b11, UInt8 b12, UInt8 b13,
                                         UInt8 b14, UInt8 b15);
CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid);
// Upper-case 36-character form.
CFStringRef CFUUIDCreateString(CFAllocatorRef alloc, CFUUIDRef uuid);

// ---------------------------------------------------------------------------------------------
// URLs
// ---------------------------------------------------------------------------------------------

using CFURLPathStyle = CFIndex;
constexpr CFURLPathStyle kCFURLPOSIXPathStyle = 0;

// A file URL for an absolute or relative POSIX path.
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef filePath,
                                       CFURLPathStyle style, Boolean isDirectory);
// A file URL for the bytes of an absolute or relative POSIX path, whatever their encoding.
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef alloc, const UInt8* buffer,
                                                 CFIndex bufLen, Boolean isDirectory);
// A URL from its text; null when the text has no scheme ("scheme:...").
CFURLRef CFURLCreateWithString(CFAllocatorRef alloc, CFStringRef urlString, CFURLRef baseURL);
CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef alloc, CFURLRef url,
                                               CFStringRef component, Boolean isDirectory);
CFStringRef CFURLGetString(CFURLRef url);  // borrowed
CFStringRef CFURLCopyScheme(CFURLRef url);
// The path with percent escapes decoded; null for a URL that is not a file URL.
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style);
// The bytes of that path, NUL-terminated, in buffer; false for a URL that is not a file URL or
// a path that does not fit maxBufLen bytes with its terminator.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                         CFIndex maxBufLen);
// The authority after "//" without user information: host, optionally ":port"; null when the
// URL has none.
CFStringRef CFURLCopyNetLocation(CFURLRef url);

// ---------------------------------------------------------------------------------------------
// Property lists (XML through libplist; a bundle's resources also binary, read directly):
// dictionaries, arrays, strings, integers, reals, booleans, data, dates.
// ---------------------------------------------------------------------------------------------

constexpr CFOptionFlags kCFPropertyListImmutable = 0;
constexpr CFOptionFlags kCFPropertyListMutableContainers = 1;
constexpr CFOptionFlags kCFPropertyListMutableContainersAndLeaves = 2;

// Null when the data is not a property list; errorString (optional) then receives a new string
// that says why. Containers are always mutable.
CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef alloc, CFDataRef xmlData,
                                                  CFOptionFlags mutability,
                                                  CFStringRef* errorString);
// A bundle resource's property list (information dictionary, window definition, strings
// table): its binary form (as the build compiles it) or XML, as CFPropertyListCreateFromXMLData
// reads it. Binary data is read straight into objects: immutable, an object referred to from
// several places is one object; mutable containers (and, if asked, strings) are made for each
// reference, never more objects and entries than the data has bytes.
CFPropertyListRef PfPropertyListCreateFromResourceData(CFDataRef data, CFOptionFlags mutability,
                                                       CFStringRef* errorString);
// Binary property-list data read as libplist parses it, checked as above and converted as XML
// is: the reading that the direct one replaced, kept to compare the two. Refused also when
// libplist, which copies an object for each reference to it, would make more nodes than the data
// has bytes.
CFPropertyListRef PfPropertyListCreateFromBinaryTree(CFDataRef data, CFOptionFlags mutability,
                                                     CFStringRef* errorString);
// The libplist tree of XML property-list data, checked as CFPropertyListCreateFromXMLData
// checks it; null (with errorString as there) when the data is not a property list. The caller
// frees the tree with plist_free. For readers that take a few values out of a large list.
void* PfPropertyListCreateTreeFromXMLData(CFDataRef xmlData, CFStringRef* errorString);
// The value of an integer node of such a tree in value; false for another node and for an
// integer above the signed 64-bit range.
bool PfPropertyListTreeIntegerValue(void* node, SInt64* value);
// XML text of a property list; null when it holds a type that property lists lack.
CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef alloc, CFPropertyListRef plist);

// Size limits of the files read whole, each far above any real file of its kind; a larger
// file is refused before a byte of it is parsed.
constexpr CFIndex kPfTicketSizeLimit = CFIndex(1) << 20;            // 1 MiB: a print ticket
constexpr CFIndex kPfProfileStoreSizeLimit = CFIndex(4) << 20;      // 4 MiB: the profile store
constexpr CFIndex kPfWindowDefinitionSizeLimit = CFIndex(1) << 20;  // 1 MiB: a nib file
constexpr CFIndex kPfPPDSizeLimit = CFIndex(16) << 20;              // 16 MiB: a printer's PPD
// Any other file read whole (an information dictionary).
constexpr CFIndex kPfFileSizeLimit = kPfPPDSizeLimit;

// The path names something other than a regular file (a directory, FIFO, socket, device).
constexpr OSStatus kPfNotRegularFileErr = -30581;
// The file is larger than the size limit it is read with.
constexpr OSStatus kPfFileTooLargeErr = -30582;

// Opens a regular file of at most sizeLimit bytes for reading without ever blocking on a FIFO
// or device; the descriptor (in blocking mode, owned by the caller), or -1 with the reason in
// *status (optional): kPfNotRegularFileErr, kPfFileTooLargeErr, paramErr, or the failing errno
// negated.
int PfFileOpenForReading(const char* path, CFIndex sizeLimit, OSStatus* status);
// Reads a whole regular file of at most sizeLimit bytes into a data object; null when it
// can't be opened or read, with the reason in *status (optional) as PfFileOpenForReading
// gives it.
CFDataRef PfDataCreateWithContentsOfFile(const char* path, CFIndex sizeLimit = kPfFileSizeLimit,
                                         OSStatus* status = nullptr);
// What a file status of the procedures above and below means, for a message: "not a regular
// file", "larger than its size limit", or the errno's text.
const char* PfFileStatusText(OSStatus status);
// Writes data to a new file, or replaces a regular file that the user may write, atomically;
// the replacement keeps the file's permission bits without set-user-ID and set-group-ID. noErr,
// paramErr without data or a path, kPfNotRegularFileErr for anything but a regular file at the
// path (a link is not followed), or the failing errno negated (-EACCES for a file the user may
// not write); whatever stands at the path is left as it was on failure.
OSStatus PfDataWriteToFile(CFDataRef data, const char* path);

// ---------------------------------------------------------------------------------------------
// The user's languages
// ---------------------------------------------------------------------------------------------

// The user's languages, most preferred first, as language tags ("de-AT", "ja"), read from the
// environment as gettext reads it: the colon list in LANGUAGE, unless the locale of messages
// (LC_ALL, else LC_MESSAGES, else LANG) is C or POSIX; else that locale's language. Empty for the
// C locale (untranslated, English). A new array.
CFArrayRef CFLocaleCopyPreferredLanguages();

// ---------------------------------------------------------------------------------------------
// Bundles: a directory with Contents/Info.plist, Contents/Resources and an executable that
// "CFBundleExecutable" names under Contents/Linux.
// ---------------------------------------------------------------------------------------------

// Opens the bundle at the URL (one object per directory while it lives) and makes it findable by
// its identifier; null when the directory holds no readable information dictionary.
CFBundleRef CFBundleCreate(CFAllocatorRef alloc, CFURLRef bundleURL);
// A live bundle with this "CFBundleIdentifier", borrowed; null when none.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID);
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);                                // borrowed
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);                        // borrowed
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);  // borrowed
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
// URL of Contents/Resources/[subDir/]name[.type] when that file exists, else null.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName,
                                 CFStringRef resourceType, CFStringRef subDirName);
// The translation of key in table (default "Localizable") of the bundle's preferred
// localisation (below), or of the development localisation ("en", "English") when the preferred
// one has no such table; else value when it is non-empty; else key. A key that the table lacks is
// not looked up in another language's table. A new string.
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value,
                                        CFStringRef tableName);
// The bundle's localisations: the names of its Contents/Resources/<name>.lproj folders ("de",
// "en", "ja"), sorted. A new array; null for no bundle.
CFArrayRef CFBundleCopyBundleLocalizations(CFBundleRef bundle);
// Of the localisations in locArray, the one for the user's most preferred language
// (CFLocaleCopyPreferredLanguages) that has one: "de-AT" takes "de_AT", "de-AT", then "de";
// else the development localisation, "en" (or "English" where only that is in locArray), also
// when locArray lacks it: the bundle's own texts are English. A new array of one.
CFArrayRef CFBundleCopyPreferredLocalizationsFromArray(CFArrayRef locArray);
Boolean CFBundleLoadExecutable(CFBundleRef bundle);
Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle);
void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName);
// A function of another shared object of the bundle, objectName in Contents/Linux beside the
// executable, which is loaded first and on the first call only; null when either can't be
// loaded or the object lacks the function. For code that the bundle loads only when needed.
void* PfBundleGetFunctionPointerInObject(CFBundleRef bundle, CFStringRef objectName,
                                         CFStringRef functionName);

// ---------------------------------------------------------------------------------------------
// Plug-in service: bundles whose information dictionary lists "CFPlugInFactories" (factory UUID
// string -> function name) and "CFPlugInTypes" (type UUID string -> array of factory UUID
// strings).
// ---------------------------------------------------------------------------------------------

using HRESULT = SInt32;
using ULONG = UInt32;
using LPVOID = void*;
using REFIID = CFUUIDBytes;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80000004u);
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);

// The base interface 00000000-0000-0000-C000-000000000046 every instance answers.
#define IUnknownUUID                                                                            \
  CFUUIDGetConstantUUIDWithBytes(kCFAllocatorDefault, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, \
                                 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

// Entry points of the base interface; an instance's first member points at such a table.
struct IUnknownVTbl {
  void* _reserved;
  HRESULT (*QueryInterface)(void* thisPointer, REFIID iid, LPVOID* ppv);
  ULONG (*AddRef)(void* thisPointer);
  ULONG (*Release)(void* thisPointer);
};

using CFPlugInFactoryFunction = void* (*)(CFAllocatorRef allocator, CFUUIDRef typeUUID);

CFPlugInRef CFPlugInCreate(CFAllocatorRef alloc, CFURLRef plugInURL);
CFBundleRef CFPlugInGetBundle(CFPlugInRef plugIn);
// Factory UUIDs of live plug-ins that list the type; a new array, empty when none.
CFArrayRef CFPlugInFindFactoriesForPlugInType(CFUUIDRef typeUUID);
// Loads the plug-in's executable, finds the factory function by the name its dictionary gives
// and calls it with the type; the instance it returns, or null.
void* CFPlugInInstanceCreate(CFAllocatorRef alloc, CFUUIDRef factoryUUID, CFUUIDRef typeUUID);
// A factory's instances register while they live.
void CFPlugInAddInstanceForFactory(CFUUIDRef factoryID);
void CFPlugInRemoveInstanceForFactory(CFUUIDRef factoryID);
long PfPlugInInstanceCountForFactory(CFUUIDRef factoryID);
