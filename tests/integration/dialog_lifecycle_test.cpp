// One print dialog driven in-process the way a print dialog drives the pane: the bundle loaded
// through its information dictionary and factory, all ten entry points called, and everything
// given back afterwards.
#include <cups/ppd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/Platform.h"

namespace {

// Runs one dialog from loading the bundle to the last release, and compares the counts of live
// objects and tickets before and after. The session carries the ticket and the open PPD to the
// pane, and the context that Prologue fills goes into the later calls up to Terminate. A click on
// one check box is followed through Sync into the ticket, so the order of the calls matters. A
// failed ASSERT ends the test at once, without the releases at its end; a failed EXPECT lets it
// run on.
constexpr OSType kPaneSignature = PfFourCC("qvco");
constexpr Rect kDialogBounds{0, 0, 380, 500};
// Rect lists top, left, bottom, right: this pane is 480 - 20 = 460 wide and 360 - 20 = 340 high,
// which leaves room for the 440 by 320 that Prologue is expected to report.
constexpr Rect kParentPaneBounds{20, 20, 360, 480};

// A null string gives an empty one, so the check that the title isn't empty also catches a title
// that was not set.
std::string Text(CFStringRef string) {
  char text[256] = "";
  if (string != nullptr) CFStringGetCString(string, text, sizeof text, kCFStringEncodingUTF8);
  return text;
}

// The caller owns the result and must release it, or the object count at the end is off.
CFStringRef NewString(const std::string& text) {
  return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

}  // namespace

TEST(DialogLifecycle, WholeDialogThroughTheBundle_LeavesNothingAlive) {
  // Taken before anything is created, so objects that already exist don't disturb the comparison
  // at the end.
  const long objectsBefore = PfLiveObjectCount();
  const long ticketsBefore = PfLiveTicketCount();

  // Load the bundle and find its factory by the plug-in type, as a print dialog does.
  CFStringRef bundlePath = NewString(QV_BUNDLE_DIR);
  CFURLRef bundleURL =
      CFURLCreateWithFileSystemPath(nullptr, bundlePath, kCFURLPOSIXPathStyle, true);
  CFPlugInRef plugIn = CFPlugInCreate(nullptr, bundleURL);
  ASSERT_NE(plugIn, nullptr);
  CFUUIDRef type = CFUUIDCreateFromString(nullptr, CFSTR(QV_PLUGIN_TYPE_UUID));
  CFArrayRef factories = CFPlugInFindFactoriesForPlugInType(type);
  ASSERT_EQ(CFArrayGetCount(factories), 1);
  auto** instance = static_cast<IUnknownVTbl**>(CFPlugInInstanceCreate(
      nullptr, static_cast<CFUUIDRef>(CFArrayGetValueAtIndex(factories, 0)), type));
  ASSERT_NE(instance, nullptr);
  CFUUIDRef pdeID = CFUUIDCreateFromString(nullptr, CFSTR(kPDEInterfaceIDString));
  LPVOID queried = nullptr;
  // The interface comes with a reference of its own, given back separately from the one on
  // instance.
  ASSERT_EQ((*instance)->QueryInterface(instance, CFUUIDGetUUIDBytes(pdeID), &queried), S_OK);
  auto* intf = static_cast<PlugInIntf*>(queried);
  const PlugInIntfVTable& pde = *intf->vtable;

  // Entry points 1-3: the header.
  auto* header = reinterpret_cast<PMPlugInHeaderInterface*>(intf);
  EXPECT_EQ(pde.plugInHeader.Retain(header), noErr);
  PMPlugInAPIVersion version{};
  EXPECT_EQ(pde.plugInHeader.GetAPIVersion(header, &version), noErr);
  EXPECT_EQ(version.buildVersionMajor, 1u);
  EXPECT_EQ(version.baseVersionMajor, 1u);
  // Release clears the pointer it is given, so it gets a copy: intf stays usable for the rest of
  // the test, and the Retain above is balanced.
  PlugInIntf* extraReference = intf;
  EXPECT_EQ(pde.plugInHeader.Release(reinterpret_cast<PMPlugInHeaderInterface**>(&extraReference)),
            noErr);
  EXPECT_EQ(extraReference, nullptr);

  // The printing session: a Z551 printer, a ticket, and the PPD opened for the session.
  CFStringRef ppdPath = NewString(std::string(QV_BUILD_DIR) + "/samples/TarsenHolmvikZ551.ppd");
  CFURLRef ppdURL = CFURLCreateWithFileSystemPath(nullptr, ppdPath, kCFURLPOSIXPathStyle, false);
  PMPrinter printer = PfPrinterCreate(ppdURL, nullptr);
  PMPrintSession session = PfPrintSessionCreate(printer);
  PMTicketRef ticket = PfTicketCreate();
  // The session gets the ticket reference itself as a 32-bit number, not a copy of the ticket's
  // contents.
  CFNumberRef ticketNumber = CFNumberCreate(nullptr, kCFNumberSInt32Type, &ticket);
  PMSessionSetDataInSession(session, CFSTR("PMPrintSettingsTicket"), ticketNumber);
  ppd_file_t* ppd = ppdOpenFile(Text(ppdPath).c_str());
  ASSERT_NE(ppd, nullptr);
  // These bytes are the pointer, not the PPD, so the PPD must stay open until the pane is done
  // with the session.
  CFDataRef ppdReference = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(&ppd), sizeof ppd);
  PMSessionSetDataInSession(session, CFSTR("kPMPPDReference"), ppdReference);
  WindowRef window = nullptr;
  ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &kDialogBounds, &window),
            noErr);
  ControlRef parentPane = nullptr;
  ASSERT_EQ(CreateUserPaneControl(window, &kParentPaneBounds, 0, &parentPane), noErr);

  // Entry points 4-10: one dialog.
  PMPDEContext context = nullptr;
  OSType creator = 0;
  CFStringRef kind = nullptr, title = nullptr;
  UInt32 maxH = 0, maxV = 0;
  ASSERT_EQ(pde.Prologue(&context, &creator, &kind, &title, &maxH, &maxV), noErr);
  EXPECT_EQ(creator, kPaneSignature);
  EXPECT_EQ(Text(kind), QV_BUNDLE_IDENTIFIER);
  EXPECT_FALSE(Text(title).empty());
  EXPECT_EQ(maxH, 440u);
  EXPECT_EQ(maxV, 320u);
  // Starts with all bits set, so the check below passes only if Initialize really writes the
  // flags.
  PMPDEFlags flags = 0xFFFFFFFFu;
  EXPECT_EQ(pde.Initialize(context, &flags, nullptr, parentPane, session), noErr);
  EXPECT_EQ(flags, kPMPDENoFlags);
  EXPECT_EQ(pde.Close(context), noErr);
  EXPECT_EQ(pde.Open(context), noErr);
  const ControlID econoID{kPaneSignature, 1011};
  ControlRef econo = nullptr;
  ASSERT_EQ(GetControlByID(window, &econoID, &econo), noErr);
  // The starting value must be 1: the click then turns it to 0, and the "False" found in the
  // ticket after Sync shows that the change got there.
  ASSERT_EQ(GetControl32BitValue(econo), 1);
  PfUserClickControl(econo);
  EXPECT_EQ(GetControl32BitValue(econo), 0);
  EXPECT_EQ(pde.Sync(context, session, false), noErr);
  CFMutableDictionaryRef ticketPPD = nullptr;
  ASSERT_EQ(PMTicketGetPPDDict(ticket, kPMTopLevel, kPMTopLevelIndex, &ticketPPD), noErr);
  EXPECT_EQ(CFDictionaryGetCount(ticketPPD), 9);
  EXPECT_EQ(Text(static_cast<CFStringRef>(CFDictionaryGetValue(ticketPPD, CFSTR("QVEconoMode")))),
            "False");
  CFArrayRef titles = nullptr, values = nullptr;
  EXPECT_EQ(pde.GetSummaryText(context, &titles, &values), noErr);
  ASSERT_NE(titles, nullptr);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(CFArrayGetCount(titles), 11);
  EXPECT_EQ(CFArrayGetCount(values), 11);
  // Both arrays belong to the caller of GetSummaryText.
  CFRelease(titles);
  CFRelease(values);
  EXPECT_EQ(pde.Terminate(context, noErr), noErr);

  // Give everything back, in the order a print dialog does.
  EXPECT_EQ(PfReleasePlugInIntf(&intf), noErr);
  EXPECT_EQ(intf, nullptr);
  // Zero means no reference is left: the Retain and the QueryInterface above have both been
  // balanced by now.
  EXPECT_EQ((*instance)->Release(instance), 0u);
  CFRelease(plugIn);
  DisposeWindow(window);
  CFRelease(session);
  CFRelease(printer);
  PfTicketDispose(ticket);
  // Closed after Terminate and the session's release, since the session's data held this pointer.
  ppdClose(ppd);
  for (CFTypeRef object : {CFTypeRef(ppdReference), CFTypeRef(ticketNumber), CFTypeRef(ppdURL),
                           CFTypeRef(ppdPath), CFTypeRef(pdeID), CFTypeRef(factories),
                           CFTypeRef(type), CFTypeRef(bundleURL), CFTypeRef(bundlePath)}) {
    CFRelease(object);
  }

  EXPECT_EQ(PfLiveObjectCount(), objectsBefore);
  EXPECT_EQ(PfLiveTicketCount(), ticketsBefore);
}
