// The bound controls from and into a real print settings ticket reached through the session.
#include "pane_test_support.h"

using namespace pane_test;

namespace {

// A session whose "PMPrintSettingsTicket" names a real ticket of the platform.
struct SessionWithTicket {
  // The ticket reference goes into the session as a 32-bit number, the one form MyGetTicket
  // accepts. ppdDict is then fetched from the same ticket, so Set and Get work on the dictionary
  // that the sync functions reach through the session.
  SessionWithTicket() {
    printer = PfPrinterCreate(nullptr, nullptr);
    session = PfPrintSessionCreate(printer);
    ticket = PfTicketCreate();
    CFPtr<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &ticket));
    PMSessionSetDataInSession(session, CFSTR("PMPrintSettingsTicket"), number.get());
    PMTicketGetPPDDict(ticket, kPMTopLevel, kPMTopLevelIndex, &ppdDict);
  }
  // ppdDict is not released here: it was borrowed from the ticket and must not be used once the
  // ticket is disposed.
  ~SessionWithTicket() {
    CFRelease(session);
    CFRelease(printer);
    PfTicketDispose(ticket);
  }
  void Set(const char* key, CFTypeRef value) {
    CFDictionarySetValue(ppdDict, Str(key).get(), value);
  }
  // A missing key gives "<absent>", so an expectation fails with readable text instead of
  // converting a null. The cast is unchecked: ask just for keys whose value is a string, not for
  // one that was Set to a number.
  std::string Get(const char* key) {
    CFTypeRef value = CFDictionaryGetValue(ppdDict, Str(key).get());
    return value == nullptr ? "<absent>" : Utf8(static_cast<CFStringRef>(value));
  }
  PMPrinter printer;
  PMPrintSession session;
  PMTicketRef ticket;
  CFMutableDictionaryRef ppdDict = nullptr;
};

}  // namespace

TEST(TicketSync, GetTicket_OnlyA32BitNumberNamesATicket) {
  struct Case {
    const char* what;
    CFTypeRef data;  // null: nothing stored
    OSStatus status;
  };
  // 2^40 is far above the 32-bit maximum of 2147483647, and its low 32 bits are all zero. A
  // conversion that merely truncated would give 0, the same output as a failure, so the status is
  // what tells the two apart.
  const SInt64 tooLarge = SInt64(1) << 40;
  const SInt32 reference = 1234;
  CFPtr<CFNumberRef> large(CFNumberCreate(nullptr, kCFNumberSInt64Type, &tooLarge));
  CFPtr<CFNumberRef> fits(CFNumberCreate(nullptr, kCFNumberSInt32Type, &reference));
  const Case cases[] = {
      {"32-bit number", fits.get(), noErr},
      {"number beyond 32 bits", large.get(), kStatusSessionDataNotNumber},
      {"string", CFSTR("1234"), kStatusSessionDataNotNumber},
      {"nothing", nullptr, kStatusSessionDataNotNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PMPrinter printer = PfPrinterCreate(nullptr, nullptr);
    PMPrintSession session = PfPrintSessionCreate(printer);
    if (c.data != nullptr)
      PMSessionSetDataInSession(session, CFSTR("PMPrintSettingsTicket"), c.data);
    // Neither 0 nor 1234, so the check below shows that MyGetTicket writes its output on failure
    // too, resetting it to 0 rather than leaving it alone.
    PMTicketRef ticket = -7;
    EXPECT_EQ(MyGetTicket(session, CFSTR("PMPrintSettingsTicket"), &ticket), c.status);
    EXPECT_EQ(ticket, c.status == noErr ? reference : 0);
    CFRelease(session);
    CFRelease(printer);
  }
}

TEST(TicketSync, PaneFromTicket_TicketValuesElsePPDDefaults) {
  PPDPtr ppd = OpenPPD(SamplePath("TarsenHolmvikZ881.ppd"));
  ASSERT_NE(ppd, nullptr);
  PaneUnderTest pane;
  ASSERT_EQ(pane.Rebuild(ppd.get()), noErr);
  SessionWithTicket s;
  const SInt32 seven = 7;
  CFPtr<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &seven));
  s.Set("QVBrightness", CFSTR("Lightest"));
  s.Set("QVImageHalftone", CFSTR("Coarse"));  // no such choice: default Smooth
  s.Set("QVTextHalftone", number.get());      // not a string: default Detail
  s.Set("QVImageEdgeEnhance", CFSTR("false"));
  s.Set("QVTextEdgeEnhance", CFSTR("Off"));  // not true: 0, whatever the default (True)
  s.Set("QVEconoMode", CFSTR("TRUE"));
  s.Set("QVEdgeType", CFSTR("Thick"));
  // QVGraphicsHalftone and QVGraphicsEdgeEnhance absent: defaults Standard and False.

  struct Expect {
    const char* keyword;
    SInt32 value;
  };
  const Expect expected[] = {
      {"QVBrightness", 5},       {"QVImageHalftone", 1},       {"QVTextHalftone", 2},
      {"QVGraphicsHalftone", 3}, {"QVImageEdgeEnhance", 0},    {"QVTextEdgeEnhance", 0},
      {"QVEconoMode", 1},        {"QVGraphicsEdgeEnhance", 0}, {"QVEdgeType", 3},
  };
  // Every control starts elsewhere, so that a step that sets nothing shows.
  for (const Expect& e : expected) {
    // Popup values count menu items from 1 and check boxes hold 0 or 1. QVBrightness, expected at
    // 5, therefore starts at 1, QVImageHalftone, expected at 1, starts at 2, and QVEconoMode,
    // expected at 1, starts at 0.
    const bool isPopup = MyFindBoundOption(e.keyword)->type == kBoundTypePopup;
    SetControl32BitValue(pane.control(e.keyword), isPopup ? (e.value == 1 ? 2 : 1) : 1 - e.value);
  }

  // The unknown choice, the number and the absent keys are no errors: each falls back to the PPD
  // default and the status stays noErr.
  EXPECT_EQ(MySyncPaneFromTicket(pane.custom(), s.session), noErr);
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.keyword);
    EXPECT_EQ(GetControl32BitValue(pane.control(e.keyword)), e.value);
  }
}

TEST(TicketSync, TicketFromPane_WritesKeywordsReplacingOnlyItsOwn) {
  PPDPtr ppd = OpenPPD(SamplePath("TarsenHolmvikZ881.ppd"));
  ASSERT_NE(ppd, nullptr);
  PaneUnderTest pane;
  ASSERT_EQ(pane.Rebuild(ppd.get()), noErr);
  SessionWithTicket s;
  s.Set("Duplex", CFSTR("DuplexTumble"));
  // Differs from what popup value 4 stands for, so the check for "Lighter" proves that an existing
  // entry is overwritten.
  s.Set("QVBrightness", CFSTR("Darkest"));
  // A popup's value is the 1-based position of its choice in the PPD's list: the fourth brightness
  // is Lighter, one below Lightest, which the test above expects at 5.
  SetControl32BitValue(pane.control("QVBrightness"), 4);
  SetControl32BitValue(pane.control("QVImageHalftone"), 2);
  SetControl32BitValue(pane.control("QVTextHalftone"), 4);
  SetControl32BitValue(pane.control("QVGraphicsHalftone"), 1);
  SetControl32BitValue(pane.control("QVImageEdgeEnhance"), 1);
  SetControl32BitValue(pane.control("QVEconoMode"), 1);
  SetControl32BitValue(pane.control("QVEdgeType"), 3);

  EXPECT_EQ(MySyncTicketFromPane(pane.custom(), s.session), noErr);
  EXPECT_EQ(s.Get("QVBrightness"), "Lighter");
  EXPECT_EQ(s.Get("QVImageHalftone"), "Detail");
  EXPECT_EQ(s.Get("QVTextHalftone"), "Fine");
  EXPECT_EQ(s.Get("QVGraphicsHalftone"), "Smooth");
  EXPECT_EQ(s.Get("QVImageEdgeEnhance"), "True");
  // Neither this box nor the graphics one is set above, so both keep the state Rebuild left. Text
  // edge enhancement defaults to True in the PPD, yet False is written: the control's value
  // decides, not the default.
  EXPECT_EQ(s.Get("QVTextEdgeEnhance"), "False");
  EXPECT_EQ(s.Get("QVGraphicsEdgeEnhance"), "False");
  EXPECT_EQ(s.Get("QVEconoMode"), "True");
  EXPECT_EQ(s.Get("QVEdgeType"), "Thick");
  EXPECT_EQ(s.Get("Duplex"), "DuplexTumble");
  // Nine bound options plus Duplex. QVBrightness was there before and is replaced, so it adds
  // nothing to the count.
  EXPECT_EQ(CFDictionaryGetCount(s.ppdDict), 10);
}

TEST(TicketSync, TicketFromPane_CheckBoxSpellings) {
  PPDPtr ppd = OpenPPD(FixturePath("boolean_spellings.ppd"));
  ASSERT_NE(ppd, nullptr);
  struct Case {
    const char* keyword;
    SInt32 value;
    const char* stored;
  };
  // The stored text is the PPD's own spelling of the choice, since that keyword is what the PPD
  // defines: a checked box gives "TRUE" for one option and "true" for another.
  const Case cases[] = {
      {"QVEconoMode", 1, "TRUE"},
      {"QVEconoMode", 0, "FALSE"},
      {"QVTextEdgeEnhance", 0, "On"},  // neither true nor false: the first choice
      {"QVTextEdgeEnhance", 1, "On"},
      {"QVImageEdgeEnhance", 0, "Yes"},
      {"QVGraphicsEdgeEnhance", 1, "true"},  // the choice found, not the first one
      {"QVGraphicsEdgeEnhance", 0, "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + "=" + std::to_string(c.value));
    // Pane and ticket are new for each case. Both QVTextEdgeEnhance cases expect "On", so an entry
    // left by the first would let the second pass even if nothing were written.
    PaneUnderTest pane;
    pane.Rebuild(ppd.get());
    SessionWithTicket s;
    SetControl32BitValue(pane.control(c.keyword), c.value);
    MySyncTicketFromPane(pane.custom(), s.session);
    EXPECT_EQ(s.Get(c.keyword), c.stored);
  }
}

TEST(TicketSync, TicketFromPane_NothingWrittenWithoutDictionaryOrChoices) {
  PPDPtr ppd = OpenPPD(FixturePath("edge_type_default_missing.ppd"));
  ASSERT_NE(ppd, nullptr);
  PaneUnderTest pane;
  pane.Rebuild(ppd.get());
  // A session without a ticket: every step fails, the last one's status comes back.
  PMPrinter printer = PfPrinterCreate(nullptr, nullptr);
  PMPrintSession session = PfPrintSessionCreate(printer);
  EXPECT_EQ(MySyncTicketFromPane(pane.custom(), session), kStatusMissingArgument);
  CFRelease(session);
  CFRelease(printer);

  // With a ticket only the options that have choices are written.
  SessionWithTicket s;
  EXPECT_EQ(MySyncTicketFromPane(pane.custom(), s.session), noErr);
  // QVEdgeType is one of the two entries. Options without choices are skipped without turning the
  // result into an error, unlike the missing dictionary above.
  EXPECT_EQ(CFDictionaryGetCount(s.ppdDict), 2);
  EXPECT_EQ(s.Get("QVEdgeType"), "Off");
  // Called directly, the helper answers a null control with the same status that a missing
  // dictionary gives.
  EXPECT_EQ(mySetTicketByControl(s.ppdDict, pane.list("QVEdgeType"), nullptr, kBoundTypePopup),
            kStatusMissingArgument);
}

TEST(TicketSync, TicketFromPane_PopupValueOutsideItemsWritesNothing) {
  PPDPtr ppd = OpenPPD(FixturePath("edge_type_default_missing.ppd"));
  ASSERT_NE(ppd, nullptr);
  PaneUnderTest pane;
  pane.Rebuild(ppd.get());
  SessionWithTicket s;
  // The brightness list (two entries) against the edge type popup (three items, value 3).
  SetControl32BitValue(pane.control("QVEdgeType"), 3);
  // Value 3 would select index 2, but a list of two entries ends at index 1. The helper has to
  // check the value against the list it is given, not against the popup's own item count.
  EXPECT_EQ(mySetTicketByControl(s.ppdDict, pane.list("QVBrightness"), pane.control("QVEdgeType"),
                                 kBoundTypePopup),
            kStatusMissingArgument);
  // The ticket's dictionary starts empty, so a count of 0 means that the refused call left no
  // partial entry.
  EXPECT_EQ(CFDictionaryGetCount(s.ppdDict), 0);
}
