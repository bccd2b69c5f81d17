// PPD access and choice lists: the session's PPD, the text encoding of its translations, one
// option's choices as a list of five-string entries, and conflict probing through CUPS marks.
#include <cups/array.h>

#include <algorithm>
#include <array>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pane/pane.h"

namespace {

constexpr SInt32 kVersionOpensPPDItself = 0x102F;  // 10.2.15 and older: no PPD in the session
constexpr char kConflictTrue[] = "ConflictTrue";
constexpr char kConflictFalse[] = "ConflictFalse";
// Constraints in the CUPS form, beside the UIConstraints that the PPD record holds.
constexpr char kCupsConstraints[] = "cupsUIConstraints";
// Choices that constraints and marks treat apart from their keyword's place in any constraint:
// an option part without a choice is met by every choice but these, and marking ManualFeed True
// clears InputSlot.
constexpr std::string_view kSpecialChoices[] = {"none", "off", "false", "true"};
constexpr std::string_view kCustomChoicePrefix = "custom";
// PPDs spell a boolean choice in any of three ways.
constexpr const char* kTrueForms[] = {"True", "TRUE", "true"};
constexpr const char* kFalseForms[] = {"False", "FALSE", "false"};
constexpr char kNoSessionPPDMessage[] =
    "there was a problem getting the PPD out of the session object ------ err = %d\n";

struct LanguageEncodingRow {
  const char* languageEncoding;
  CFStringEncoding encoding;
};

constexpr LanguageEncodingRow kLanguageEncodings[] = {
    {"ISOLatin1", kCFStringEncodingISOLatin1},
    {"WindowsANSI", kCFStringEncodingWindowsLatin1},
    {"JIS83-RKSJ", kCFStringEncodingMacJapanese},
    {"UTF-8", kCFStringEncodingUTF8},
    {"UTF8", kCFStringEncodingUTF8},
};

struct PPDFileCloser {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
using PPDFilePtr = std::unique_ptr<ppd_file_t, PPDFileCloser>;

// PPDs opened from the printer's PPD file; each stays open until MyClosePPDIfOpenedHere.
std::vector<PPDFilePtr>& PPDsOpenedHere() {
  static std::vector<PPDFilePtr> opened;
  return opened;
}

using CFStringPtr = CFPtr<CFStringRef>;

// Keywords are ASCII in every PPD that CUPS accepts; a stray 8-bit byte is read as ISO Latin 1
// so that the entry still exists and round-trips to the ticket unchanged in meaning.
CFStringRef CreateKeywordString(const char* keyword) {
  CFStringRef s = CFStringCreateWithCString(nullptr, keyword, kCFStringEncodingUTF8);
  if (s == nullptr) s = CFStringCreateWithCString(nullptr, keyword, kCFStringEncodingISOLatin1);
  return s;
}

// The PPD that the printing system opened for the session, or null; 0, or the session's status
// when the data can't be had (the message then goes to standard error).
OSStatus GetSessionPPD(PMPrintSession printSession, ppd_file_t** ppd) {
  CFTypeRef data = nullptr;
  OSStatus status = PMSessionGetDataFromSession(printSession, CFSTR("kPMPPDReference"), &data);
  // A missing entry is not a failure of the call: the caller sees no PPD.
  if (status == kPMKeyNotFound) status = noErr;
  const bool usable = status == noErr && data != nullptr &&
                      CFGetTypeID(data) == CFDataGetTypeID() &&
                      CFDataGetLength(static_cast<CFDataRef>(data)) >= CFIndex(sizeof(ppd_file_t*));
  if (!usable) {
    std::fprintf(stderr, kNoSessionPPDMessage, int(status));
    return status;
  }
  std::memcpy(ppd, CFDataGetBytePtr(static_cast<CFDataRef>(data)), sizeof(ppd_file_t*));
  return noErr;
}

// Opens the current printer's PPD file itself; -1 when the printer, its PPD URL or its path is
// unavailable, else 0 (with null for a file that is no readable PPD, such as one
// that is not a regular file or is larger than the PPD size limit).
OSStatus OpenPrinterPPD(PMPrintSession printSession, ppd_file_t** ppd) {
  char cPath[kPPDPathBytes];
  if (!bGetPrinterPPDPath(printSession, cPath)) return kStatusNotSupported;
  // A FIFO or device at the path, or a file above the PPD size limit, is no readable PPD.
  ppd_file_t* opened = PfPPDOpenFile(cPath);
  if (opened != nullptr) PPDsOpenedHere().emplace_back(opened);
  *ppd = opened;
  return noErr;
}

// The conflict marks of one option's choices. A probe marks a choice and CUPS then recounts the
// conflicts of the whole PPD, so each choice is probed only when the constraints could tell it
// from the others: a choice that no constraint names, that is not spelled None, Off, False or
// True, and that is no custom choice, answers as every other such choice of the option does.
class ConflictMarks {
 public:
  ConflictMarks(ppd_file_t* ppd, const ppd_option_t* option)
      : ppd_(ppd), option_(option), optionLower_(MyLowerCase(option->keyword)) {
    for (int i = 0; i < ppd->num_consts; ++i) {
      const ppd_const_t& constraint = ppd->consts[i];
      vAddNamed(constraint.option1, constraint.choice1);
      vAddNamed(constraint.option2, constraint.choice2);
    }
    for (ppd_attr_t* attr = ppdFindAttr(ppd, kCupsConstraints, nullptr); attr != nullptr;
         attr = ppdFindNextAttr(ppd, kCupsConstraints, nullptr)) {
      vAddNamedInList(attr->value);
    }
    for (const std::string& keyword : named_) vAddFirstAndLength(keyword);
    for (const std::string_view spelling : kSpecialChoices) vAddFirstAndLength(spelling);
    for (std::size_t length = kCustomChoicePrefix.size(); length < kMostKeywordBytes; ++length) {
      vAddFirstAndLength(std::string(length, kCustomChoicePrefix[0]));
    }
  }

  bool bConflicted(const char* choice) {
    char lower[PPD_MAX_NAME];
    const std::string_view key =
        bMaySingleOut(choice) ? MyClassOf(choice, lower) : std::string_view();
    if (key.empty() && othersAnswer_ >= 0) return othersAnswer_ != 0;
    const auto known = answers_.find(key);
    if (known != answers_.end()) return known->second;
    const bool conflicted = IsPPDChoiceConflicted(ppd_, option_->keyword, choice);
    if (key.empty()) {
      othersAnswer_ = conflicted ? 1 : 0;
    } else {
      answers_.emplace(key, conflicted);
    }
    return conflicted;
  }

 private:
  static std::string MyLowerCase(const char* text) {
    std::string lower(text);
    for (char& c : lower) c = MyLowerChar(c);
    return lower;
  }
  static char MyLowerChar(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

  // The bytes of a keyword that CUPS keeps, its terminator aside.
  static constexpr std::size_t kMostKeywordBytes = PPD_MAX_NAME - 1;

  // Whether a keyword that may single a choice out starts with the choice's first letter (in
  // either case) and is as long as it: most choices of a long option are told apart from those
  // without lowering their keyword or looking it up.
  bool bMaySingleOut(const char* choice) const {
    const std::size_t n = strnlen(choice, kMostKeywordBytes);
    return ((firstAndLength_[UInt8(choice[0])] >> n) & 1u) != 0;
  }
  void vAddFirstAndLength(std::string_view keyword) {
    if (keyword.empty() || keyword.size() > kMostKeywordBytes) return;
    const char first = MyLowerChar(keyword[0]);
    const char upper = first >= 'a' && first <= 'z' ? char(first - ('a' - 'A')) : first;
    for (const char c : {first, upper})
      firstAndLength_[UInt8(c)] |= std::uint64_t(1) << keyword.size();
  }

  // The choice's own lower-case keyword (in buffer) when the constraints may single it out,
  // else "" for the class of all the others (keywords never are empty). CUPS keeps a keyword in
  // PPD_MAX_NAME bytes with its terminator.
  std::string_view MyClassOf(const char* choice, char (&buffer)[PPD_MAX_NAME]) const {
    std::size_t n = 0;
    for (; choice[n] != 0 && n + 1 < sizeof buffer; ++n) buffer[n] = MyLowerChar(choice[n]);
    const std::string_view lower(buffer, n);
    if (lower.starts_with(kCustomChoicePrefix) || named_.count(lower) != 0) return lower;
    for (const std::string_view spelling : kSpecialChoices) {
      if (lower == spelling) return lower;
    }
    return {};
  }

  void vAddNamed(const char* option, const char* choice) {
    if (option != nullptr && choice != nullptr && *choice != 0 &&
        MyLowerCase(option) == optionLower_) {
      named_.insert(MyLowerCase(choice));
    }
  }

  // A list "*Option1 Choice1 *Option2 *Option3 Choice3": each choice follows its option.
  void vAddNamedInList(const char* list) {
    if (list == nullptr) return;
    std::string option;
    const std::string text(list);
    std::size_t at = 0;
    while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string::npos) {
      const std::size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
      const std::string word = text.substr(at, end - at);
      if (word[0] == '*') {
        option = word.substr(1);
      } else {
        vAddNamed(option.c_str(), word.c_str());
      }
      at = end;
    }
  }

  ppd_file_t* ppd_;
  const ppd_option_t* option_;
  std::string optionLower_;
  std::set<std::string, std::less<>> named_;
  // For each first byte, the lengths of the keywords that may single a choice out (bit n for n).
  std::array<std::uint64_t, 256> firstAndLength_{};
  std::map<std::string, bool, std::less<>> answers_;
  int othersAnswer_ = -1;  // the answer of every choice that no constraint singles out, once known
};

}  // namespace

// Stores the session's PPD or null; returns 0, -1 when the file route can't reach the PPD file,
// or the session's status when its PPD data can't be had.
OSStatus GetPPDRefFromSession(PMPrintSession printSession, ppd_file_t** ppd) {
  if (ppd == nullptr) return kStatusMissingArgument;
  *ppd = nullptr;
  SInt32 version = 0;
  if (Gestalt(gestaltSystemVersion, &version) != noErr || version > kVersionOpensPPDItself) {
    return GetSessionPPD(printSession, ppd);
  }
  return OpenPrinterPPD(printSession, ppd);
}

// Closes ppd when it was opened from the printer's PPD file here; anything else is left alone.
void MyClosePPDIfOpenedHere(ppd_file_t* ppd) {
  if (ppd == nullptr) return;
  std::vector<PPDFilePtr>& opened = PPDsOpenedHere();
  for (auto it = opened.begin(); it != opened.end(); ++it) {
    if (it->get() == ppd) {
      opened.erase(it);
      return;
    }
  }
}

// Stores the encoding of the PPD's translation strings; Mac Roman for no PPD, no language
// encoding or one the table doesn't name (compared exactly).
void GetCFStringEncodingFromPPD(ppd_file_t* ppd, CFStringEncoding* encoding) {
  if (encoding == nullptr) return;
  *encoding = kCFStringEncodingMacRoman;
  if (ppd == nullptr || ppd->lang_encoding == nullptr) return;
  for (const LanguageEncodingRow& row : kLanguageEncodings) {
    if (std::strcmp(ppd->lang_encoding, row.languageEncoding) == 0) {
      *encoding = row.encoding;
      return;
    }
  }
}

// CUPS converts every translation string to UTF-8 when it opens a PPD, also for a PPD without a
// LanguageEncoding line, whose encoding then reads as Mac Roman: valid UTF-8 is therefore taken
// as UTF-8 (ASCII reads the same either way), and only other bytes are decoded with the PPD's
// encoding. Null when neither decodes.
CFStringRef MyCreateDisplayText(const char* text, CFStringEncoding encoding) {
  if (text == nullptr) return nullptr;
  CFStringRef display = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
  if (display == nullptr && encoding != kCFStringEncodingUTF8) {
    display = CFStringCreateWithCString(nullptr, text, encoding);
  }
  return display;
}

namespace {

// True when text is the same ASCII characters as keyword.
bool bIsSameASCII(const char* text, const char* keyword) {
  std::size_t i = 0;
  for (; text[i] != 0 && text[i] == keyword[i]; ++i) {
    if (UInt8(text[i]) >= 0x80) return false;
  }
  return text[i] == keyword[i];
}

// Appends the entry of a choice to the list: its main keyword, default keyword, choice keyword,
// display text and conflict mark. False when memory runs out or the keyword decodes in no
// encoding.
bool bAppendChoiceEntry(CFMutableArrayRef list, CFStringRef mainKeyword, CFStringRef defaultKeyword,
                        const ppd_choice_t& choice, CFStringEncoding encoding,
                        CFStringRef conflictMark) {
  // A text that spells its keyword in ASCII reads the same either way: one string is both.
  const bool textIsKeyword = bIsSameASCII(choice.text, choice.choice);
  // ASCII reads alike in UTF-8 and in every PPD encoding: such a keyword and text are made with
  // their entry, in the list's own memory.
  const PfArrayValue asciiFields[5] = {{mainKeyword, nullptr},
                                       {defaultKeyword, nullptr},
                                       {nullptr, choice.choice},
                                       {nullptr, textIsKeyword ? choice.choice : choice.text},
                                       {conflictMark, nullptr}};
  if (PfArrayAppendEntryWithASCIIStrings(list, asciiFields, 5)) return true;

  CFStringPtr choiceKeyword(CreateKeywordString(choice.choice));
  CFStringPtr display(textIsKeyword ? nullptr : MyCreateDisplayText(choice.text, encoding));
  // A translation that decodes in no encoding shows the choice keyword instead.
  if (display == nullptr && choiceKeyword != nullptr) {
    display.reset(CFStringCreateCopy(nullptr, choiceKeyword.get()));
  }
  if (choiceKeyword == nullptr || display == nullptr) return false;
  const void* fields[5] = {mainKeyword, defaultKeyword, choiceKeyword.get(), display.get(),
                           conflictMark};
  const CFPtr<CFArrayRef> entry(CFArrayCreate(nullptr, fields, 5, &kCFTypeArrayCallBacks));
  if (entry == nullptr) return false;
  CFArrayAppendValue(list, entry.get());
  return true;
}

}  // namespace

// Builds the choice list of the option with mainKeyword, at most as long as a menu; -30888 (list
// untouched) when the PPD lacks the option, -30870 (list null) when memory runs out.
OSStatus GetPPDArrayForUIOption(ppd_file_t* ppd, const char* mainKeyword,
                                CFMutableArrayRef* choiceList) {
  if (choiceList == nullptr || mainKeyword == nullptr) return kStatusMissingArgument;
  ppd_option_t* option = ppd != nullptr ? ppdFindOption(ppd, mainKeyword) : nullptr;
  if (option == nullptr) return kStatusOptionNotInPPD;

  // A popup holds no more items than a menu does; the choices past them are not offered.
  const int count = std::clamp(option->num_choices, 0, int(kPfMaxMenuItems));
  CFMutableArrayRef list = CFArrayCreateMutable(nullptr, count, &kCFTypeArrayCallBacks);
  *choiceList = list;
  if (list == nullptr) return kStatusNoPPD;

  CFStringEncoding encoding = kCFStringEncodingMacRoman;
  GetCFStringEncodingFromPPD(ppd, &encoding);

  // The main keyword, the default and the two conflict marks are one string each, shared by
  // every entry.
  const CFStringPtr keyword(CreateKeywordString(option->keyword));
  const CFStringPtr defaultKeyword(CreateKeywordString(option->defchoice));
  const CFStringRef conflictTrue = PfConstantString(kConflictTrue);
  const CFStringRef conflictFalse = PfConstantString(kConflictFalse);
  bool complete = keyword != nullptr && defaultKeyword != nullptr;
  ConflictMarks conflicts(ppd, option);
  for (int i = 0; complete && i < count; ++i) {
    const ppd_choice_t& choice = option->choices[i];
    const CFStringRef conflictMark =
        conflicts.bConflicted(choice.choice) ? conflictTrue : conflictFalse;
    complete = bAppendChoiceEntry(list, keyword.get(), defaultKeyword.get(), choice, encoding,
                                  conflictMark);
  }
  if (!complete) {
    // A partial list would shift every popup item against the PPD's choices.
    CFRelease(list);
    *choiceList = nullptr;
    return kStatusNoPPD;
  }
  return noErr;
}

// True when marking choiceKeyword would put its option in conflict; the PPD's marks are as they
// were afterwards. False for an option the PPD lacks.
Boolean IsPPDChoiceConflicted(ppd_file_t* ppd, const char* optionKeyword,
                              const char* choiceKeyword) {
  if (ppd == nullptr || optionKeyword == nullptr || choiceKeyword == nullptr) return false;
  ppd_option_t* option = ppdFindOption(ppd, optionKeyword);
  if (option == nullptr) return false;
  if (ppdIsMarked(ppd, optionKeyword, choiceKeyword)) return option->conflicted != 0;

  ppd_choice_t* remembered = ppdFindMarkedChoice(ppd, optionKeyword);
  ppdMarkOption(ppd, optionKeyword, choiceKeyword);
  const Boolean conflicted = option->conflicted != 0;
  if (remembered != nullptr) {
    ppdMarkOption(ppd, optionKeyword, remembered->choice);
  } else if (ppd_choice_t* probed = ppdFindChoice(option, choiceKeyword); probed != nullptr) {
    // CUPS keeps the marked choices in ppd->marked as well as in each choice's flag; both must
    // forget the probe, or ppdFindMarkedChoice would still report it.
    probed->marked = 0;
    cupsArrayRemove(ppd->marked, probed);
    // The probe left every option's conflict flag computed with it marked; recount them for the
    // marks as they are again, so that later probes of marked choices read true flags.
    ppdConflicts(ppd);
  }
  return conflicted;
}

// Index of the last entry whose main keyword and choice keyword both equal the given ones
// (exact), or -1.
CFIndex FindPPDKeyPairsMatch(CFArrayRef choiceList, CFStringRef mainKeyword,
                             CFStringRef choiceKeyword) {
  if (choiceList == nullptr || mainKeyword == nullptr || choiceKeyword == nullptr) return -1;
  const CFTypeID stringType = CFStringGetTypeID();
  if (CFGetTypeID(mainKeyword) != stringType || CFGetTypeID(choiceKeyword) != stringType) return -1;
  CFIndex found = -1;
  const CFIndex count = CFArrayGetCount(choiceList);
  for (CFIndex i = 0; i < count; ++i) {
    // A row that is no entry has no fields, and only a string equals a string: the comparisons
    // pass over rows and fields of other kinds. Equal strings hold the same characters: the exact
    // comparison, the choice keyword first, since the main keyword is the same in every entry.
    const auto row = static_cast<CFArrayRef>(CFArrayGetValueAtIndex(choiceList, i));
    if (CFEqual(CFArrayGetValueAtIndex(row, kChoiceKeyword), choiceKeyword) &&
        CFEqual(CFArrayGetValueAtIndex(row, kChoiceMainKeyword), mainKeyword)) {
      found = i;
    }
  }
  return found;
}

// The field of entry index, borrowed; null when the entry or field is missing or not a string.
CFStringRef MyChoiceListField(CFArrayRef choiceList, CFIndex entry, ChoiceEntryField field) {
  // A row that is no entry has no fields.
  const auto row = static_cast<CFArrayRef>(CFArrayGetValueAtIndex(choiceList, entry));
  CFTypeRef value = CFArrayGetValueAtIndex(row, field);
  if (CFGetTypeID(value) != CFStringGetTypeID()) return nullptr;
  return static_cast<CFStringRef>(value);
}

// True when keyword is one of the three spellings of true that PPDs use.
bool bIsTrueKeyword(CFStringRef keyword) {
  if (keyword == nullptr) return false;
  char buffer[8];
  if (!CFStringGetCString(keyword, buffer, sizeof buffer, kCFStringEncodingUTF8)) return false;
  for (const char* form : kTrueForms) {
    if (std::strcmp(buffer, form) == 0) return true;
  }
  return false;
}

// The three spellings are tried in turn, so "True" wins over "TRUE" when an option has both.
CFIndex iFindBooleanChoice(CFArrayRef choiceList, bool value) {
  CFStringRef mainKeyword = MyChoiceListField(choiceList, 0, kChoiceMainKeyword);
  if (mainKeyword == nullptr) return -1;
  for (const char* form : value ? kTrueForms : kFalseForms) {
    const CFStringPtr keyword(CFStringCreateWithCString(nullptr, form, kCFStringEncodingUTF8));
    const CFIndex index = FindPPDKeyPairsMatch(choiceList, mainKeyword, keyword.get());
    if (index >= 0) return index;
  }
  return -1;
}
