// The printing system: sessions, printers, tickets and their XML form, and the version query.
#include <cstring>

#include "toolkit_test_support.h"

using namespace toolkit_test;

namespace {

CFPtr<CFDataRef> Xml(const char* text) {
  return CFPtr<CFDataRef>(
      CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text), CFIndex(std::strlen(text))));
}

std::string TicketString(PMTicketRef ticket, const char* key) {
  CFStringRef value = nullptr;
  if (PMTicketGetCFString(ticket, kPMTopLevel, kPMTopLevelIndex, Str(key).get(), &value) != noErr)
    return "<absent>";
  return Utf8(value);
}

std::string PPDEntry(PMTicketRef ticket, const char* keyword) {
  CFMutableDictionaryRef ppd = nullptr;
  if (PMTicketGetPPDDict(ticket, kPMTopLevel, kPMTopLevelIndex, &ppd) != noErr) return "<none>";
  CFTypeRef value = CFDictionaryGetValue(ppd, Str(keyword).get());
  return value == nullptr ? "<absent>" : Utf8(static_cast<CFStringRef>(value));
}

// Builds a ticket document with the given body inside its top-level dictionary.
std::string TicketDocument(const char* body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n") +
         body + "\n</plist>\n";
}

}  // namespace

TEST(PrintingTicket, XmlRoundTrip_KeepsStringsPPDEntriesAndOtherValues) {
  const long liveBefore = PfLiveObjectCount();
  const long ticketsBefore = PfLiveTicketCount();
  const PMTicketRef ticket = PfTicketCreate();
  ASSERT_NE(ticket, 0);
  ASSERT_EQ(PMTicketSetCFString(ticket, CFSTR("pane"), CFSTR("Model Type"),
                                CFSTR("TARSEN HOLMVIK Z881 PPD"), kPMUnlocked),
            noErr);
  CFMutableDictionaryRef ppd = nullptr;
  ASSERT_EQ(PMTicketGetPPDDict(ticket, kPMTopLevel, kPMTopLevelIndex, &ppd), noErr);
  CFDictionarySetValue(ppd, CFSTR("EconoMode"), CFSTR("True"));
  CFMutableDictionaryRef again = nullptr;
  PMTicketGetPPDDict(ticket, kPMTopLevel, kPMTopLevelIndex, &again);
  EXPECT_EQ(again, ppd) << "the PPD dictionary is the ticket's own, not a copy";

  CFPtr<CFDataRef> xml(PfTicketCopyXMLData(ticket));
  ASSERT_NE(xml, nullptr);
  PMTicketRef copy = 0;
  ASSERT_EQ(PfTicketCreateWithXMLData(xml.get(), &copy), noErr);
  EXPECT_NE(copy, ticket);
  EXPECT_EQ(TicketString(copy, "Model Type"), "TARSEN HOLMVIK Z881 PPD");
  EXPECT_EQ(PPDEntry(copy, "EconoMode"), "True");
  EXPECT_EQ(PfLiveTicketCount(), ticketsBefore + 2);

  PfTicketDispose(ticket);
  PfTicketDispose(copy);
  xml.reset();
  EXPECT_EQ(PfLiveTicketCount(), ticketsBefore);
  EXPECT_EQ(PfLiveObjectCount(), liveBefore);
}

TEST(PrintingTicket, NonStringValues_AreKeptButNotReadAsStrings) {
  const std::string doc = TicketDocument(
      "<dict><key>Model Type</key><integer>881</integer>"
      "<key>Copies</key><integer>2</integer>"
      "<key>PPD</key><dict><key>EdgeType</key><string>Thin</string>"
      "<key>EconoMode</key><true/></dict></dict>");
  PMTicketRef ticket = 0;
  ASSERT_EQ(PfTicketCreateWithXMLData(Xml(doc.c_str()).get(), &ticket), noErr);
  EXPECT_EQ(TicketString(ticket, "Model Type"), "<absent>");
  EXPECT_EQ(PPDEntry(ticket, "EdgeType"), "Thin");

  // Writing into the loaded PPD dictionary works: it is the ticket's own mutable copy.
  CFMutableDictionaryRef ppd = nullptr;
  ASSERT_EQ(PMTicketGetPPDDict(ticket, kPMTopLevel, kPMTopLevelIndex, &ppd), noErr);
  CFDictionarySetValue(ppd, CFSTR("EdgeType"), CFSTR("Thick"));

  CFPtr<CFDataRef> xml(PfTicketCopyXMLData(ticket));
  PMTicketRef reread = 0;
  ASSERT_EQ(PfTicketCreateWithXMLData(xml.get(), &reread), noErr);
  EXPECT_EQ(PPDEntry(reread, "EdgeType"), "Thick");
  CFDictionaryRef all = PfTicketGetDictionary(reread);
  SInt32 copies = 0;
  ASSERT_NE(CFDictionaryGetValue(all, CFSTR("Copies")), nullptr);
  CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(all, CFSTR("Copies"))),
                   kCFNumberSInt32Type, &copies);
  EXPECT_EQ(copies, 2);
  PfTicketDispose(ticket);
  PfTicketDispose(reread);
}

TEST(PrintingTicket, UnusableXml_IsRefusedWithoutATicket) {
  struct Row {
    const char* name;
    std::string xml;
  };
  const Row rows[] = {
      {"not XML", "Model Type = Z881"},
      {"truncated", TicketDocument("<dict><key>PPD</key><dict>")},
      {"array root", TicketDocument("<array><string>Model Type</string></array>")},
      {"string root", TicketDocument("<string>ticket</string>")},
      {"PPD a string", TicketDocument("<dict><key>PPD</key><string>EconoMode</string></dict>")},
      {"PPD an array", TicketDocument("<dict><key>PPD</key><array/></dict>")},
  };
  const long liveBefore = PfLiveObjectCount();
  const long ticketsBefore = PfLiveTicketCount();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PMTicketRef ticket = 12345;
    EXPECT_EQ(PfTicketCreateWithXMLData(Xml(row.xml.c_str()).get(), &ticket), paramErr);
    EXPECT_EQ(ticket, 0);
  }
  PMTicketRef ticket = 12345;
  EXPECT_EQ(PfTicketCreateWithXMLData(nullptr, &ticket), paramErr);
  EXPECT_EQ(PfLiveTicketCount(), ticketsBefore);
  EXPECT_EQ(PfLiveObjectCount(), liveBefore);
}

TEST(PrintingTicket, UnknownReference_IsAnInvalidTicket) {
  const PMTicketRef disposed = PfTicketCreate();
  PfTicketDispose(disposed);
  for (PMTicketRef ticket : {PMTicketRef(0), disposed, PMTicketRef(-7)}) {
    SCOPED_TRACE(ticket);
    CFStringRef value = CFSTR("sentinel");
    EXPECT_EQ(PMTicketGetCFString(ticket, 0, 0, CFSTR("Model Type"), &value), kPMInvalidTicket);
    EXPECT_EQ(value, nullptr);
    CFMutableDictionaryRef ppd = reinterpret_cast<CFMutableDictionaryRef>(1);
    EXPECT_EQ(PMTicketGetPPDDict(ticket, 0, 0, &ppd), kPMInvalidTicket);
    EXPECT_EQ(ppd, nullptr);
    EXPECT_EQ(PMTicketSetCFString(ticket, nullptr, CFSTR("Model Type"), CFSTR("x"), kPMUnlocked),
              kPMInvalidTicket);
    EXPECT_EQ(PfTicketCopyXMLData(ticket), nullptr);
    EXPECT_EQ(PfTicketGetDictionary(ticket), nullptr);
    PfTicketDispose(ticket);  // ignored
  }
}

TEST(PrintingTicket, PPDKey_CannotBeOverwrittenByAString) {
  const PMTicketRef ticket = PfTicketCreate();
  EXPECT_EQ(PMTicketSetCFString(ticket, nullptr, CFSTR("PPD"), CFSTR("EconoMode"), kPMUnlocked),
            kPMInvalidParameter);
  CFMutableDictionaryRef ppd = nullptr;
  EXPECT_EQ(PMTicketGetPPDDict(ticket, kPMTopLevel, kPMTopLevelIndex, &ppd), noErr);
  EXPECT_EQ(CFGetTypeID(ppd), CFDictionaryGetTypeID());
  EXPECT_EQ(TicketString(ticket, "Absent"), "<absent>");
  PfTicketDispose(ticket);
}

TEST(PrintingSession, DataPrinterAndURLs_FollowOwnershipRules) {
  const long liveBefore = PfLiveObjectCount();
  {
    CFPtr<CFURLRef> ppdURL(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/tmp/z881.ppd"),
                                                         kCFURLPOSIXPathStyle, false));
    CFPtr<CFURLRef> device(
        CFURLCreateWithString(nullptr, CFSTR("socket://127.0.0.1:9100"), nullptr));
    CFPtr<PMPrinter> printer(PfPrinterCreate(ppdURL.get(), device.get()));
    CFPtr<PMPrintSession> session(PfPrintSessionCreate(printer.get()));

    PMPrinter current = nullptr;
    ASSERT_EQ(PMSessionGetCurrentPrinter(session.get(), &current), noErr);
    EXPECT_EQ(current, printer.get());

    CFURLRef url = nullptr;
    ASSERT_EQ(PMPrinterGetDescriptionURL(current, CFSTR("PMPPDDescriptionType"), &url), noErr);
    EXPECT_TRUE(CFEqual(url, ppdURL.get()));
    CFRelease(url);
    url = reinterpret_cast<CFURLRef>(1);
    EXPECT_EQ(PMPrinterGetDescriptionURL(current, CFSTR("PMColorSyncProfile"), &url),
              kPMInvalidParameter);
    EXPECT_EQ(url, nullptr);
    ASSERT_EQ(PMPrinterGetDeviceURI(current, &url), noErr);
    EXPECT_TRUE(CFEqual(url, device.get()));
    CFRelease(url);

    CFTypeRef data = CFSTR("sentinel");
    EXPECT_EQ(PMSessionGetDataFromSession(session.get(), CFSTR("PMPrintSettingsTicket"), &data),
              kPMKeyNotFound);
    EXPECT_EQ(data, nullptr);
    const SInt32 ticket = 7;
    CFPtr<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &ticket));
    ASSERT_EQ(
        PMSessionSetDataInSession(session.get(), CFSTR("PMPrintSettingsTicket"), number.get()),
        noErr);
    EXPECT_EQ(PMSessionGetDataFromSession(session.get(), CFSTR("PMPrintSettingsTicket"), &data),
              noErr);
    EXPECT_EQ(data, number.get()) << "the session lends what it stored";
    PMSessionSetDataInSession(session.get(), CFSTR("PMPrintSettingsTicket"), nullptr);
    EXPECT_EQ(PMSessionGetDataFromSession(session.get(), CFSTR("PMPrintSettingsTicket"), &data),
              kPMKeyNotFound);

    // The host may drop its own printer reference: the session keeps the printer alive.
    printer.reset();
    EXPECT_EQ(PMSessionGetCurrentPrinter(session.get(), &current), noErr);
    EXPECT_EQ(PMPrinterGetDeviceURI(current, &url), noErr);
    CFRelease(url);
  }
  EXPECT_EQ(PfLiveObjectCount(), liveBefore);
}

TEST(PrintingSession, PrinterWithoutURLs_ReportsKeysNotFound) {
  CFPtr<PMPrinter> printer(PfPrinterCreate(nullptr, nullptr));
  CFURLRef url = reinterpret_cast<CFURLRef>(1);
  EXPECT_EQ(PMPrinterGetDeviceURI(printer.get(), &url), kPMKeyNotFound);
  EXPECT_EQ(url, nullptr);
  EXPECT_EQ(PMPrinterGetDescriptionURL(printer.get(), CFSTR("PMPPDDescriptionType"), &url),
            kPMKeyNotFound);
  CFPtr<PMPrintSession> session(PfPrintSessionCreate(nullptr));
  PMPrinter current = nullptr;
  EXPECT_EQ(PMSessionGetCurrentPrinter(session.get(), &current), kPMNoDefaultPrinter);
  EXPECT_NE(PMSessionGetCurrentPrinter(nullptr, &current), noErr);
}

TEST(PrintingGestalt, SystemVersion_AnswersWhatWasSet) {
  struct Row {
    const char* name;
    OSType selector;
    SInt32 setting;
    OSErr expected;
    SInt32 answer;
  };
  const Row rows[] = {
      {"default", gestaltSystemVersion, kPfDefaultSystemVersion, noErr, 0x1040},
      {"an older system", gestaltSystemVersion, 0x102F, noErr, 0x102F},
      {"zero", gestaltSystemVersion, 0, noErr, 0},
      {"negative setting", gestaltSystemVersion, -1, gestaltUndefSelectorErr, 0x5A5A},
      {"another selector", PfFourCC("ram "), 0x1040, gestaltUndefSelectorErr, 0x5A5A},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PfSetSystemVersion(row.setting);
    SInt32 response = 0x5A5A;
    EXPECT_EQ(Gestalt(row.selector, &response), row.expected);
    EXPECT_EQ(response, row.answer);
  }
  PfSetSystemVersion(kPfDefaultSystemVersion);
}
