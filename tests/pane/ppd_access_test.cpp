// The session's PPD, the encoding of its translations, choice lists and conflict probing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "pane_test_support.h"
#include "scratch_dir.h"

using namespace pane_test;

namespace {

// The entry's five fields as UTF-8.
std::vector<std::string> Entry(CFArrayRef list, CFIndex index) {
  std::vector<std::string> fields;
  for (CFIndex f = kChoiceMainKeyword; f <= kChoiceConflictMark; ++f) {
    fields.push_back(Utf8(MyChoiceListField(list, index, ChoiceEntryField(f))));
  }
  return fields;
}

CFPtr<CFMutableArrayRef> ChoiceList(ppd_file_t* ppd, const char* keyword) {
  CFMutableArrayRef list = nullptr;
  EXPECT_EQ(GetPPDArrayForUIOption(ppd, keyword, &list), noErr);
  return CFPtr<CFMutableArrayRef>(list);
}

std::string MarkedChoice(ppd_file_t* ppd, const char* keyword) {
  ppd_choice_t* marked = ppdFindMarkedChoice(ppd, keyword);
  return marked != nullptr ? marked->choice : "-";
}

// A session whose printer's PPD is path, with the session's own PPD entry when data is given.
struct SessionWithPrinter {
  explicit SessionWithPrinter(const std::string& path) {
    CFPtr<CFURLRef> url;
    if (!path.empty()) {
      url.reset(CFURLCreateWithFileSystemPath(nullptr, Str(path.c_str()).get(),
                                              kCFURLPOSIXPathStyle, false));
    }
    printer = PfPrinterCreate(url.get(), nullptr);
    session = PfPrintSessionCreate(printer);
  }
  ~SessionWithPrinter() {
    CFRelease(session);
    CFRelease(printer);
    PfSetSystemVersion(kPfDefaultSystemVersion);
  }
  PMPrinter printer;
  PMPrintSession session;
};

}  // namespace

TEST(PPDAccess, EncodingTable_ExactSpellingsOnly) {
  struct Case {
    const char* languageEncoding;
    CFStringEncoding expected;
  };
  const Case cases[] = {
      {"ISOLatin1", kCFStringEncodingISOLatin1},
      {"WindowsANSI", kCFStringEncodingWindowsLatin1},
      {"JIS83-RKSJ", kCFStringEncodingMacJapanese},
      {"UTF-8", kCFStringEncodingUTF8},
      {"UTF8", kCFStringEncodingUTF8},
      {"utf-8", kCFStringEncodingMacRoman},
      {"isolatin1", kCFStringEncodingMacRoman},
      {"ISOLatin1 ", kCFStringEncodingMacRoman},
      {"Unicode", kCFStringEncodingMacRoman},
      {nullptr, kCFStringEncodingMacRoman},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.languageEncoding != nullptr ? c.languageEncoding : "(none)");
    ppd_file_t ppd{};
    ppd.lang_encoding = const_cast<char*>(c.languageEncoding);
    CFStringEncoding encoding = kCFStringEncodingInvalidId;
    GetCFStringEncodingFromPPD(&ppd, &encoding);
    EXPECT_EQ(encoding, c.expected);
  }
  CFStringEncoding encoding = kCFStringEncodingInvalidId;
  GetCFStringEncodingFromPPD(nullptr, &encoding);
  EXPECT_EQ(encoding, kCFStringEncodingMacRoman);
}

TEST(PPDAccess, EncodingOfParsedPPD_LanguageEncodingLineReadsAsUtf8) {
  // CUPS reports "UTF-8" for any LanguageEncoding line, and nothing without one.
  struct Case {
    const char* fixture;
    CFStringEncoding expected;
  };
  const Case cases[] = {
      {"display_text_latin1_declared.ppd", kCFStringEncodingUTF8},
      {"display_text_latin1_no_language_encoding.ppd", kCFStringEncodingMacRoman},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    PPDPtr ppd = OpenPPD(FixturePath(c.fixture));
    ASSERT_NE(ppd, nullptr);
    CFStringEncoding encoding = kCFStringEncodingInvalidId;
    GetCFStringEncodingFromPPD(ppd.get(), &encoding);
    EXPECT_EQ(encoding, c.expected);
  }
}

TEST(PPDAccess, DisplayText_NonAsciiTranslationsAreNotGarbled) {
  struct Case {
    const char* fixture;
    const char* expected;
  };
  const Case cases[] = {
      {"display_text_latin1_declared.ppd", "Lumi\xC3\xA8re"},
      // Without the line the table says Mac Roman, but CUPS has already converted the text.
      {"display_text_latin1_no_language_encoding.ppd", "Lumi\xC3\xA8re"},
      // Bytes valid in no encoding the PPD names: the choice keyword stands in.
      {"display_text_invalid_utf8.ppd", "Bright"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    PPDPtr ppd = OpenPPD(FixturePath(c.fixture));
    ASSERT_NE(ppd, nullptr);
    CFPtr<CFMutableArrayRef> list = ChoiceList(ppd.get(), "QVBrightness");
    ASSERT_EQ(CFArrayGetCount(list.get()), 2);
    EXPECT_EQ(Utf8(MyChoiceListField(list.get(), 0, kChoiceDisplayText)), c.expected);
    EXPECT_EQ(Utf8(MyChoiceListField(list.get(), 1, kChoiceDisplayText)), "Dark");
  }
}

TEST(PPDAccess, DisplayText_NonUtf8BytesUseTheTablesEncoding) {
  CFPtr<CFStringRef> latin1(MyCreateDisplayText("Lumi\xE8re", kCFStringEncodingISOLatin1));
  EXPECT_EQ(Utf8(latin1.get()), "Lumi\xC3\xA8re");
  CFPtr<CFStringRef> macRoman(MyCreateDisplayText("Lumi\x8Fre", kCFStringEncodingMacRoman));
  EXPECT_EQ(Utf8(macRoman.get()), "Lumi\xC3\xA8re");
  EXPECT_EQ(MyCreateDisplayText("Lumi\xFFre", kCFStringEncodingUTF8), nullptr);
}

TEST(PPDAccess, ChoiceList_FiveStringsPerChoiceInPPDOrder) {
  PPDPtr ppd = OpenPPD(FixturePath("image_halftone_missing.ppd"));
  ASSERT_NE(ppd, nullptr);
  const long liveBefore = PfLiveObjectCount();
  {
    CFPtr<CFMutableArrayRef> list = ChoiceList(ppd.get(), "QVEdgeType");
    ASSERT_EQ(CFArrayGetCount(list.get()), 3);
    using V = std::vector<std::string>;
    EXPECT_EQ(Entry(list.get(), 0), (V{"QVEdgeType", "Thick", "Off", "No Edges", "ConflictFalse"}));
    EXPECT_EQ(Entry(list.get(), 1),
              (V{"QVEdgeType", "Thick", "Thin", "Thin Edges", "ConflictFalse"}));
    EXPECT_EQ(Entry(list.get(), 2),
              (V{"QVEdgeType", "Thick", "Thick", "Thick Edges", "ConflictFalse"}));
    EXPECT_EQ(MyChoiceListField(list.get(), 3, kChoiceKeyword), nullptr);
  }
  EXPECT_EQ(PfLiveObjectCount(), liveBefore) << "the list must own and free every entry";
}

TEST(PPDAccess, ChoiceList_OptionNotInPPDLeavesOutParameterAlone) {
  PPDPtr ppd = OpenPPD(FixturePath("image_halftone_missing.ppd"));
  ASSERT_NE(ppd, nullptr);
  CFMutableArrayRef sentinel = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFMutableArrayRef list = sentinel;
  EXPECT_EQ(GetPPDArrayForUIOption(ppd.get(), "QVImageHalftone", &list), kStatusOptionNotInPPD);
  EXPECT_EQ(list, sentinel);
  EXPECT_EQ(GetPPDArrayForUIOption(nullptr, "QVEdgeType", &list), kStatusOptionNotInPPD);
  EXPECT_EQ(list, sentinel);
  CFRelease(sentinel);
}

TEST(PPDAccess, ConflictMarks_FollowConstraintsAgainstCurrentMarks) {
  PPDPtr ppd = OpenPPD(FixturePath("econo_conflicts_image_halftone.ppd"));
  ASSERT_NE(ppd, nullptr);
  // Econo mode is on by default, which rules out the Detail halftone.
  CFPtr<CFMutableArrayRef> halftone = ChoiceList(ppd.get(), "QVImageHalftone");
  EXPECT_EQ(Utf8(MyChoiceListField(halftone.get(), 0, kChoiceConflictMark)), "ConflictFalse");
  EXPECT_EQ(Utf8(MyChoiceListField(halftone.get(), 1, kChoiceConflictMark)), "ConflictTrue");
  CFPtr<CFMutableArrayRef> econo = ChoiceList(ppd.get(), "QVEconoMode");
  EXPECT_EQ(Utf8(MyChoiceListField(econo.get(), 0, kChoiceConflictMark)), "ConflictFalse");
  EXPECT_EQ(Utf8(MyChoiceListField(econo.get(), 1, kChoiceConflictMark)), "ConflictFalse");
  EXPECT_EQ(MarkedChoice(ppd.get(), "QVEconoMode"), "True");
  EXPECT_EQ(MarkedChoice(ppd.get(), "QVImageHalftone"), "Smooth");
}

TEST(PPDAccess, ConflictProbe_LeavesEveryMarkAsItWas) {
  PPDPtr ppd = OpenPPD(FixturePath("econo_conflicts_image_halftone.ppd"));
  ASSERT_NE(ppd, nullptr);
  // The marked choice itself.
  EXPECT_FALSE(IsPPDChoiceConflicted(ppd.get(), "QVEconoMode", "True"));
  EXPECT_EQ(MarkedChoice(ppd.get(), "QVEconoMode"), "True");
  // An unmarked choice of an option with a marked one: the marked one comes back.
  EXPECT_TRUE(IsPPDChoiceConflicted(ppd.get(), "QVImageHalftone", "Detail"));
  EXPECT_EQ(MarkedChoice(ppd.get(), "QVImageHalftone"), "Smooth");
  EXPECT_EQ(MarkedChoice(ppd.get(), "QVEconoMode"), "True");
  EXPECT_FALSE(IsPPDChoiceConflicted(ppd.get(), "QVNoSuchOption", "True"));
}

TEST(PPDAccess, ConflictProbe_OptionWithoutMarkedChoiceStaysUnmarked) {
  PPDPtr ppd = OpenPPD(FixturePath("edge_type_default_missing.ppd"));
  ASSERT_NE(ppd, nullptr);
  ASSERT_EQ(MarkedChoice(ppd.get(), "QVEdgeType"), "-");
  EXPECT_TRUE(IsPPDChoiceConflicted(ppd.get(), "QVEdgeType", "Thick"));
  EXPECT_EQ(MarkedChoice(ppd.get(), "QVEdgeType"), "-");
  EXPECT_FALSE(ppdIsMarked(ppd.get(), "QVEdgeType", "Thick"));
  EXPECT_EQ(ppdFindChoice(ppdFindOption(ppd.get(), "QVEdgeType"), "Thick")->marked, 0);
  EXPECT_EQ(MarkedChoice(ppd.get(), "QVBrightness"), "Light");
}

// Regression: the probe of an unmarked option must not leave conflict flags that a later probe
// of a marked choice reads back (Light conflicts only with Thick, which is not marked).
TEST(PPDAccess, ConflictProbe_NoStaleFlagForLaterMarkedChoice) {
  PPDPtr ppd = OpenPPD(FixturePath("edge_type_default_missing.ppd"));
  ASSERT_NE(ppd, nullptr);
  CFPtr<CFMutableArrayRef> edge = ChoiceList(ppd.get(), "QVEdgeType");
  EXPECT_EQ(Utf8(MyChoiceListField(edge.get(), 2, kChoiceConflictMark)), "ConflictTrue");
  CFPtr<CFMutableArrayRef> brightness = ChoiceList(ppd.get(), "QVBrightness");
  // Light comes first, so no probe of another choice recounts the flags before it is read.
  EXPECT_EQ(Utf8(MyChoiceListField(brightness.get(), 0, kChoiceKeyword)), "Light");
  EXPECT_EQ(Utf8(MyChoiceListField(brightness.get(), 0, kChoiceConflictMark)), "ConflictFalse");
}

// Options of every kind with constraints of every form: choice against choice, an option
// part without a choice (any choice but None, Off or False), a constraint of three options, an
// option with no default choice whose choices include some that no constraint names, a
// lower-case "off" and a keyword spelled twice.
constexpr char kConstrainedPPD[] = R"(*PPD-Adobe: "4.3"
*LanguageEncoding: ISOLatin1
*NickName: "TARSEN HOLMVIK Z881 PPD"
*OpenUI *QVEconoMode/EconoMode: Boolean
*DefaultQVEconoMode: True
*QVEconoMode True/On: ""
*QVEconoMode False/Off: ""
*CloseUI: *QVEconoMode
*OpenUI *QVImageHalftone/Image Halftone: PickOne
*DefaultQVImageHalftone: Smooth
*QVImageHalftone Smooth/Smooth: ""
*QVImageHalftone Detail/Detail: ""
*QVImageHalftone Standard/Standard: ""
*CloseUI: *QVImageHalftone
*OpenUI *QVEdgeType/Edge Type: PickOne
*QVEdgeType None/No Edges: ""
*QVEdgeType Thin/Thin Edges: ""
*QVEdgeType Thick/Thick Edges: ""
*QVEdgeType Wide/Wide Edges: ""
*QVEdgeType off/Off: ""
*QVEdgeType thick/Thick again: ""
*QVEdgeType Soft/Soft Edges: ""
*CloseUI: *QVEdgeType
*OpenUI *QVBrightness/Brightness: PickOne
*DefaultQVBrightness: Light
*QVBrightness Light/Light: ""
*QVBrightness Dark/Dark: ""
*QVBrightness Normal/Normal: ""
*CloseUI: *QVBrightness
*UIConstraints: *QVEconoMode True *QVImageHalftone Detail
*UIConstraints: *QVEconoMode *QVEdgeType Thick
*UIConstraints: *QVEdgeType *QVImageHalftone Smooth
*UIConstraints: *QVBrightness Light *QVEdgeType Thin
*UIConstraints: *QVBrightness Dark *QVImageHalftone Standard
*cupsUIConstraints sharp: "*QVImageHalftone Standard *QVEdgeType Wide *QVEconoMode True"
)";

// Each entry's conflict mark is what marking its choice answers: the option's conflict flag
// after the mark, read from a PPD of its own with the same marks, for every choice under several
// sets of marks (the list probes only the choices that the constraints can tell apart).
TEST(PPDAccess, ConflictMarks_AgreeWithMarkingEachChoice) {
  const std::string path = ::testing::TempDir() + "qv_constrained_" + std::to_string(getpid());
  std::ofstream(path) << kConstrainedPPD;
  using Marks = std::vector<std::pair<const char*, const char*>>;
  const Marks markSets[] = {
      {},  // the defaults alone
      {{"QVEdgeType", "Thin"}},
      {{"QVEdgeType", "None"}, {"QVImageHalftone", "Standard"}},
      {{"QVEconoMode", "False"}, {"QVBrightness", "Dark"}, {"QVEdgeType", "Thick"}},
  };
  auto openMarked = [&](const Marks& marks) {
    PPDPtr ppd = OpenPPD(path);
    for (const auto& [option, choice] : marks) ppdMarkOption(ppd.get(), option, choice);
    return ppd;
  };
  int conflicts = 0;
  for (const Marks& marks : markSets) {
    PPDPtr probed = openMarked(marks);
    ASSERT_NE(probed, nullptr);
    for (int o = 0; o < probed->groups[0].num_options; ++o) {
      const ppd_option_t& option = probed->groups[0].options[o];
      CFPtr<CFMutableArrayRef> list = ChoiceList(probed.get(), option.keyword);
      ASSERT_EQ(CFArrayGetCount(list.get()), option.num_choices);
      for (int c = 0; c < option.num_choices; ++c) {
        const char* choice = option.choices[c].choice;
        SCOPED_TRACE(std::to_string(marks.size()) + " marks, " + option.keyword + " " + choice);
        PPDPtr marked = openMarked(marks);
        ppdMarkOption(marked.get(), option.keyword, choice);
        const bool expected = ppdFindOption(marked.get(), option.keyword)->conflicted != 0;
        EXPECT_EQ(Utf8(MyChoiceListField(list.get(), c, kChoiceConflictMark)),
                  expected ? "ConflictTrue" : "ConflictFalse");
        EXPECT_EQ(bool(IsPPDChoiceConflicted(probed.get(), option.keyword, choice)), expected);
        conflicts += expected;
      }
    }
  }
  EXPECT_GT(conflicts, 4) << "the marks must put several choices in conflict";
  unlink(path.c_str());
}

TEST(PPDAccess, FindKeyPairs_LastMatchOrMinusOne) {
  PPDPtr ppd = OpenPPD(FixturePath("duplicate_choice_keyword.ppd"));
  ASSERT_NE(ppd, nullptr);
  CFPtr<CFMutableArrayRef> list = ChoiceList(ppd.get(), "QVEdgeType");
  ASSERT_EQ(CFArrayGetCount(list.get()), 3);
  struct Case {
    const char* main;
    const char* choice;
    CFIndex expected;
  };
  const Case cases[] = {
      {"QVEdgeType", "Thin", 2},  // the later of the two Thin entries
      {"QVEdgeType", "Thick", 1}, {"QVEdgeType", "thick", -1},
      {"QVEdgeType", "None", -1}, {"QVBrightness", "Thin", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.main) + "/" + c.choice);
    EXPECT_EQ(FindPPDKeyPairsMatch(list.get(), Str(c.main).get(), Str(c.choice).get()), c.expected);
  }
  CFPtr<CFMutableArrayRef> empty(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  EXPECT_EQ(FindPPDKeyPairsMatch(empty.get(), CFSTR("QVEdgeType"), CFSTR("Thin")), -1);
  EXPECT_EQ(FindPPDKeyPairsMatch(nullptr, CFSTR("QVEdgeType"), CFSTR("Thin")), -1);

  // Rows that are no five-string entries are passed over: a string, a short row, a row whose
  // keyword is a number and one whose main keyword is; the last good entry still wins.
  const int seven = 7;
  CFPtr<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberIntType, &seven));
  const auto Row = [](std::vector<CFTypeRef> fields) {
    return CFPtr<CFArrayRef>(CFArrayCreate(nullptr, fields.data(), CFIndex(fields.size()),
                                           &kCFTypeArrayCallBacks));
  };
  const CFTypeRef main = CFSTR("QVEdgeType"), thin = CFSTR("Thin");
  CFPtr<CFArrayRef> good = Row({main, main, thin, thin, CFSTR("ConflictFalse")});
  CFPtr<CFArrayRef> shortRow = Row({main, main});
  CFPtr<CFArrayRef> numberKeyword = Row({main, main, number.get(), thin, thin});
  CFPtr<CFArrayRef> numberMain = Row({number.get(), main, thin, thin, thin});
  CFPtr<CFMutableArrayRef> mixed(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  for (CFTypeRef row : {CFTypeRef(good.get()), thin, CFTypeRef(shortRow.get()),
                        CFTypeRef(numberKeyword.get()), CFTypeRef(numberMain.get())}) {
    CFArrayAppendValue(mixed.get(), row);
  }
  EXPECT_EQ(FindPPDKeyPairsMatch(mixed.get(), CFSTR("QVEdgeType"), CFSTR("Thin")), 0);
  // A field is had only from an entry that has a string there.
  EXPECT_EQ(MyChoiceListField(mixed.get(), 0, kChoiceKeyword), thin);
  for (CFIndex row : {1, 2, 3, 5, -1}) {
    EXPECT_EQ(MyChoiceListField(mixed.get(), row, kChoiceKeyword), nullptr) << row;
  }
  EXPECT_EQ(MyChoiceListField(nullptr, 0, kChoiceKeyword), nullptr);
  EXPECT_EQ(FindPPDKeyPairsMatch(mixed.get(), CFSTR("QVEdgeType"), nullptr), -1);
  // Keywords that are no strings match nothing, not even a field that is the same object.
  EXPECT_EQ(FindPPDKeyPairsMatch(mixed.get(), CFSTR("QVEdgeType"),
                                 reinterpret_cast<CFStringRef>(number.get())),
            -1);
  EXPECT_EQ(FindPPDKeyPairsMatch(mixed.get(), reinterpret_cast<CFStringRef>(number.get()),
                                 CFSTR("Thin")),
            -1);
}

TEST(PPDAccess, SessionRoute_PPDReferenceFromSessionData) {
  PPDPtr owned = OpenPPD(SamplePath("TarsenHolmvikZ881.ppd"));
  ASSERT_NE(owned, nullptr);
  ppd_file_t* pointer = owned.get();
  UInt8 bytes[2 * sizeof pointer] = {};
  std::memcpy(bytes, &pointer, sizeof pointer);
  struct Case {
    const char* what;
    CFIndex length;  // -1: no data at all
    bool asString;
    bool expectPPD;
  };
  const Case cases[] = {
      {"whole pointer", CFIndex(sizeof pointer), false, true},
      {"longer data", CFIndex(sizeof bytes), false, true},
      {"shorter data", CFIndex(sizeof pointer) - 1, false, false},
      {"no data", -1, false, false},
      {"not data", 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (SInt32 version : {SInt32(0x1030), SInt32(-1)}) {  // newer system, or the query fails
      SessionWithPrinter s("");
      PfSetSystemVersion(version);
      if (c.asString) {
        PMSessionSetDataInSession(s.session, CFSTR("kPMPPDReference"), CFSTR("pointer"));
      } else if (c.length >= 0) {
        CFPtr<CFDataRef> data(CFDataCreate(nullptr, bytes, c.length));
        PMSessionSetDataInSession(s.session, CFSTR("kPMPPDReference"), data.get());
      }
      ppd_file_t* ppd = reinterpret_cast<ppd_file_t*>(0x1);
      testing::internal::CaptureStderr();
      EXPECT_EQ(GetPPDRefFromSession(s.session, &ppd), noErr);
      const std::string message = testing::internal::GetCapturedStderr();
      EXPECT_EQ(ppd, c.expectPPD ? pointer : nullptr);
      EXPECT_EQ(message, c.expectPPD ? ""
                                     : "there was a problem getting the PPD out of the session "
                                       "object ------ err = 0\n");
      // The session owns its PPD: closing is refused.
      MyClosePPDIfOpenedHere(ppd);
    }
  }
  EXPECT_NE(ppdFindOption(owned.get(), "QVEdgeType"), nullptr);
}

TEST(PPDAccess, FileRoute_OpensPrinterPPDAtAnyPathLength) {
  // A copy of the sample under a name that makes the path 99, 100 or 250 bytes long.
  // A directory of this run's own: test processes of other builds run at the same time.
  const scratch::Dir scratchDir("qv_pane_ppd");
  ASSERT_FALSE(scratchDir.path().empty());
  const std::filesystem::path& base = scratchDir.path();
  auto pathOfLength = [&](std::size_t length) {
    const std::string prefix = base.string() + "/";
    const std::string file = std::string(length - prefix.size() - 4, 'p') + ".ppd";
    const std::string path = prefix + file;
    std::filesystem::copy_file(SamplePath("TarsenHolmvikZ881.ppd"), path,
                               std::filesystem::copy_options::overwrite_existing);
    return path;
  };
  const std::string unreadable = base.string() + "/not_a_ppd.ppd";
  std::ofstream(unreadable) << "no PPD here\n";
  // Opening a FIFO for reading would wait for a writer.
  const std::string fifo = base.string() + "/fifo.ppd";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The sample PPD, whole and valid, with comment lines past the PPD size limit.
  const std::string oversized = base.string() + "/oversized.ppd";
  {
    std::ofstream out(oversized);
    out << std::ifstream(SamplePath("TarsenHolmvikZ881.ppd")).rdbuf();
    const std::string comment = "*% " + std::string(76, 'x') + "\n";
    for (CFIndex size = 0; size <= kPfPPDSizeLimit; size += CFIndex(comment.size())) out << comment;
  }

  struct Case {
    std::string path;
    OSStatus status;
    bool expectPPD;
  };
  const Case cases[] = {
      {pathOfLength(99), noErr, true},  {pathOfLength(100), noErr, true},
      {pathOfLength(250), noErr, true},
      {"", kStatusNotSupported, false},  // the printer has no PPD URL
      {unreadable, noErr, false},       {fifo, noErr, false},
      {oversized, noErr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SessionWithPrinter s(c.path);
    PfSetSystemVersion(0x102F);
    ppd_file_t* ppd = reinterpret_cast<ppd_file_t*>(0x1);
    EXPECT_EQ(GetPPDRefFromSession(s.session, &ppd), c.status);
    EXPECT_EQ(ppd != nullptr, c.expectPPD);
    if (ppd != nullptr) {
      EXPECT_NE(ppdFindOption(ppd, "QVBrightness"), nullptr);
    }
    // Closing twice must be harmless: the second call finds nothing of its own.
    MyClosePPDIfOpenedHere(ppd);
    MyClosePPDIfOpenedHere(ppd);
  }
}
