// Model confirmation, the lifecycle entry points and the command handler, with the built bundle,
// a real PPD and user commands played through the toolkit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "pane/pane.h"
#include "plugin_support.h"

namespace {

// Plays the host's part for a pane in a print dialog: it lets the plug-in confirm the printer
// model from the PPD's text, then takes the pane through prologue, initialise, open, sync,
// summary, close and terminate. The prologue hands out the context that the later calls take and
// also puts it in globalContext, from which the command handler finds the current dialog;
// terminate clears it. Tests of the pane open a LoadedBundle before the HostDialog, and the pane
// is terminated before either goes away. Tests of the model confirmation need just a print
// session.
const std::string kZ881 = std::string(QV_SOURCE_DIR) + "/samples/TarsenHolmvikZ881.ppd";
const std::string kPPDFixtures = std::string(QV_FIXTURES_DIR) + "/ppd/";

// Reads the bytes unchanged; a file that can't be opened gives an empty string and no error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A directory of its own under /tmp, removed with what it holds.
class TempDir {
 public:
  TempDir() {
    // Must be a writable array, because mkdtemp replaces the X's in place. The finished path is 17
    // characters long.
    char pattern[] = "/tmp/qvplugXXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  // The destructor of a copy would delete the directory while the original still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes text to name inside the directory and returns the file's path.
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string file = path_ + "/" + name;
    // The unnamed stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

OSStatus Confirm(PMPrintSession session, CFStringRef* model) {
  return MyPPDModelConfirmation(session, model);
}

TEST(ModelConfirmation, PPDText_DecidesModel) {
  struct Case {
    std::string path;
    OSStatus expected;
    const char* model;  // null: nothing stored
  };
  // A missing file and a directory end in the same status as a readable PPD of another model, so
  // the caller has one case to handle.
  const Case cases[] = {
      {kZ881, noErr, "TARSEN HOLMVIK Z881 PPD"},
      {kPPDFixtures + "model_z551_only.ppd", noErr, "TARSEN HOLMVIK Z551 PPD"},
      {kPPDFixtures + "model_both_named.ppd", noErr, "TARSEN HOLMVIK Z881 PPD"},
      {kPPDFixtures + "model_unsupported.ppd", kStatusNotSupported, nullptr},
      {kPPDFixtures + "no_such_file.ppd", kStatusNotSupported, nullptr},
      {kPPDFixtures, kStatusNotSupported, nullptr},  // a directory can't be read as a file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HostDialog dialog(c.path);
    // Counted after the dialog is made, so a difference at the end comes from the confirmation
    // alone.
    const long live = PfLiveObjectCount();
    CFStringRef sentinel = CFSTR("untouched");
    // Starts at a string of the test's own, which tells a model left untouched apart from one set
    // to null.
    CFStringRef model = sentinel;
    EXPECT_EQ(Confirm(dialog.session(), &model), c.expected);
    if (c.model != nullptr) {
      EXPECT_TRUE(StringIs(model, c.model));
      // On success the caller owns the model string; it has to go before the live objects are
      // compared.
      CFRelease(model);
    } else {
      EXPECT_EQ(model, sentinel);
    }
    EXPECT_EQ(PfLiveObjectCount(), live);  // path, URL and contents released on every path
  }
}

// Where the PPD lies decides nothing: a path past 99 bytes, or one that is not ASCII, is read.
TEST(ModelConfirmation, PathOfAnyLengthOrNotASCII_Read) {
  TempDir dir;
  // The same text is used for each length, so only the path can make a difference.
  const std::string text = ReadFile(kPPDFixtures + "model_z551_only.ppd");
  struct Case {
    std::size_t pathLength;
    OSStatus expected;
  };
  // 99 and 100 lie on either side of the length named above. At 250 the file name is still 232
  // bytes long, within the 255 that common file systems allow for one name.
  const Case cases[] = {{99, noErr}, {100, noErr}, {250, noErr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pathLength);
    // Takes the directory and the slash off the wanted length. For 99 that leaves 99 - 17 - 1 = 81
    // characters, of which ".ppd" uses four, so the name starts with 77 times p.
    const std::size_t nameLength = c.pathLength - dir.path().size() - 1;
    const std::string path = dir.Write(std::string(nameLength - 4, 'p') + ".ppd", text);
    ASSERT_EQ(path.size(), c.pathLength);
    HostDialog dialog(path);
    CFStringRef model = nullptr;
    EXPECT_EQ(Confirm(dialog.session(), &model), c.expected);
    if (model != nullptr) CFRelease(model);
  }
}

// The file is searched as it is read: a model string anywhere counts, also one that a read
// boundary splits, and the first model wins wherever in the file each stands.
TEST(ModelConfirmation, ModelStringAnywhereInALargeFile_Found) {
  TempDir dir;
  const std::string z881 = "TARSEN HOLMVIK Z881 PPD";
  const std::string z551 = "TARSEN HOLMVIK Z551 PPD";
  // The split cases are laid out for reads of 65536 bytes; with another read size they would no
  // longer straddle a boundary.
  const std::size_t chunk = 64 * 1024;
  const auto padded = [](std::size_t before, const std::string& text) {
    // The header line is 18 bytes, so the text starts at 18 + before. With chunk - 30 that is
    // 65524: of the 23 bytes of a model string, 12 fall before the boundary and 11 after it.
    return "*PPD-Adobe: \"4.3\"\n" + std::string(before, '%') + text + "\n";
  };
  // A null model means that no match is expected. In the last case the name's first 10 bytes and
  // its other 13 are kept apart by other text, so a search that carries a partial match across the
  // boundary must give it up again.
  const struct {
    const char* what;
    std::string text;
    const char* model;
  } cases[] = {
      {"split across the first read boundary", padded(chunk - 30, z881), "TARSEN HOLMVIK Z881 PPD"},
      {"at the very end of a large file", padded(5 * chunk, z551), "TARSEN HOLMVIK Z551 PPD"},
      {"second model first, first model far later", padded(10, z551) + padded(3 * chunk, z881),
       "TARSEN HOLMVIK Z881 PPD"},
      {"only the model's first bytes before the boundary",
       padded(chunk - 30, z881.substr(0, 10)) + padded(10, z881.substr(10)), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case uses the same file name. Opening it for output empties it first, so nothing of a
    // longer earlier text is left behind.
    HostDialog dialog(dir.Write("large.ppd", c.text));
    CFStringRef model = nullptr;
    EXPECT_EQ(Confirm(dialog.session(), &model), c.model ? noErr : kStatusNotSupported);
    if (c.model != nullptr) {
      EXPECT_TRUE(StringIs(model, c.model));
    }
    // Depends on the result and not on what was expected, so the string is released even when a
    // check above has failed.
    if (model != nullptr) CFRelease(model);
  }
}

// Guards against a confirmation that opens a FIFO at the PPD's path and waits for a writer.
TEST(ModelConfirmation, FifoAsPPD_NotSupportedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir.path() + "/printer.ppd";
  // Nobody opens this FIFO for writing, so an ordinary blocking open for reading would never
  // return.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A session of its own: the test's dialog would have CUPS open the FIFO first.
  CFURLRef url = NewFileURL(fifo, false);
  PMPrinter printer = PfPrinterCreate(url, nullptr);
  PMPrintSession session = PfPrintSessionCreate(printer);
  alarm(10);  // a confirmation that waits is ended by the alarm, failing the test
  CFStringRef model = nullptr;
  EXPECT_EQ(Confirm(session, &model), kStatusNotSupported);
  // Cancels the alarm, which would otherwise end the whole test program in the middle of a later
  // test.
  alarm(0);
  for (CFTypeRef o : {CFTypeRef(session), CFTypeRef(printer), CFTypeRef(url)}) CFRelease(o);
  EXPECT_EQ(model, nullptr);
}

TEST(ModelConfirmation, NonASCIIPathReadUnusablePrinterNotSupported) {
  TempDir dir;
  // The bytes C3 A8 are the UTF-8 form of è, so only the path leaves ASCII; the text is that of
  // the Z551 fixture.
  const std::string accented =
      dir.Write("mod\xC3\xA8le.ppd", ReadFile(kPPDFixtures + "model_z551_only.ppd"));
  HostDialog nonAscii(accented);
  CFStringRef model = nullptr;
  EXPECT_EQ(Confirm(nonAscii.session(), &model), noErr);
  EXPECT_TRUE(StringIs(model, "TARSEN HOLMVIK Z551 PPD"));
  CFRelease(model);
  // Cleared so that the last check can show that neither failed call stored anything.
  model = nullptr;

  // A printer without a PPD and, below it, no session at all give the same status as an
  // unsupported model.
  PMPrinter noPPD = PfPrinterCreate(nullptr, nullptr);
  PMPrintSession session = PfPrintSessionCreate(noPPD);
  EXPECT_EQ(Confirm(session, &model), kStatusNotSupported);
  EXPECT_EQ(Confirm(nullptr, &model), kStatusNotSupported);
  EXPECT_EQ(model, nullptr);
  CFRelease(session);
  CFRelease(noPPD);
}

// One dialog through prologue and initialise on the sample printer; terminated at the end.
class InitialisedPane {
 public:
  // Calls the two entry points in the order a host does. The status of initialise is kept and not
  // checked here, because some tests expect it to fail.
  explicit InitialisedPane(const HostDialog& dialog) {
    OSType creator = 0;
    CFStringRef kind = nullptr;
    CFStringRef title = nullptr;
    UInt32 width = 0;
    UInt32 height = 0;
    EXPECT_EQ(MyPrologue(&context_, &creator, &kind, &title, &width, &height), noErr);
    initialize_ = MyInitialize(context_, &flags_, nullptr, dialog.parentPane(), dialog.session());
  }
  // The context comes from the prologue, so it has to be terminated even when initialise has
  // failed. The dialog must still be alive at this point, which holds as long as it is declared
  // first.
  ~InitialisedPane() { EXPECT_EQ(MyTerminate(context_, noErr), noErr); }
  // A copy would terminate the same context twice.
  InitialisedPane(const InitialisedPane&) = delete;
  InitialisedPane& operator=(const InitialisedPane&) = delete;

  PMPDEContext context() const { return context_; }
  // To a host the context is opaque; behind it lies the plug-in's own ExtensionContext, and this
  // cast opens its fields to the tests. The pointer is good until this object is destroyed.
  ExtensionContext* extension() const { return static_cast<ExtensionContext*>(context_); }
  CustomContext* custom() const { return extension()->customContext; }
  OSStatus initializeStatus() const { return initialize_; }
  PMPDEFlags flags() const { return flags_; }

 private:
  PMPDEContext context_ = nullptr;
  // Starts non-zero, so it can't be taken for noErr before initialise has returned.
  OSStatus initialize_ = 1;
  PMPDEFlags flags_ = 99;  // a value initialise would overwrite
};

UInt16 SubControlCount(ControlRef control) {
  // Starts at 0, so a call that fails without writing reads as no controls.
  UInt16 count = 0;
  CountSubControls(control, &count);
  return count;
}

TEST(Lifecycle, Prologue_ReportsPaneIdentity) {
  LoadedBundle bundle;
  PMPDEContext context = nullptr;
  OSType creator = 0;
  CFStringRef kind = nullptr;
  CFStringRef title = nullptr;
  UInt32 width = 0;
  UInt32 height = 0;
  ASSERT_EQ(MyPrologue(&context, &creator, &kind, &title, &width, &height), noErr);
  // The prologue makes its context the current one, and the terminate at the end of the test must
  // take it away again.
  EXPECT_EQ(globalContext, context);
  EXPECT_EQ(creator, PfFourCC("qvco"));
  EXPECT_TRUE(StringIs(kind, QV_BUNDLE_IDENTIFIER));
  EXPECT_TRUE(StringIs(title, "Color Options"));
  EXPECT_EQ(width, 440u);
  EXPECT_EQ(height, 320u);
  // A host that passes no place for the title is refused; the context obtained above is still good
  // for the terminate below.
  EXPECT_EQ(MyPrologue(&context, &creator, &kind, nullptr, &width, &height),
            kStatusMissingArgument);
  EXPECT_EQ(MyTerminate(context, noErr), noErr);
  EXPECT_EQ(globalContext, nullptr);
}

TEST(Lifecycle, Initialise_EmbedsBoundControlsAndModel) {
  LoadedBundle bundle;
  HostDialog dialog(kZ881);
  InitialisedPane pane(dialog);
  EXPECT_EQ(pane.initializeStatus(), noErr);
  EXPECT_EQ(pane.flags(), kPMPDENoFlags);
  EXPECT_TRUE(StringIs(pane.extension()->modelType, "TARSEN HOLMVIK Z881 PPD"));
  EXPECT_EQ(pane.extension()->controlsEmbedded, 1);
  EXPECT_EQ(pane.extension()->helpHandlerInstalled, 1);
  // The slots the pane fills. The loop checks both ways, so a control in any other slot fails the
  // test just as a missing one does.
  const int filled[] = {1, 5, 33, 34, 35, 36, 37, 41, 42, 43};
  for (int slot = 0; slot < kPaneControlSlotCount; ++slot) {
    SCOPED_TRACE(slot);
    const bool expected = std::find(std::begin(filled), std::end(filled), slot) != std::end(filled);
    EXPECT_EQ(pane.custom()->controls[slot] != nullptr, expected);
  }
  // The popups were rebuilt from the PPD: five brightness choices.
  EXPECT_EQ(GetControl32BitMaximum(pane.custom()->controls[1]), 5);
}

TEST(Lifecycle, UnsupportedModel_StopsBeforeThePane) {
  LoadedBundle bundle;
  HostDialog dialog(kPPDFixtures + "model_unsupported.ppd");
  InitialisedPane pane(dialog);
  EXPECT_EQ(pane.initializeStatus(), kStatusNotSupported);
  // Still the 99 from InitialisedPane, which shows that initialise ended before it wrote the
  // flags.
  EXPECT_EQ(pane.flags(), 99u);
  EXPECT_EQ(pane.extension()->modelType, nullptr);
  EXPECT_EQ(pane.extension()->parentPane, nullptr);
  EXPECT_EQ(SubControlCount(dialog.parentPane()), 0);
}

TEST(Lifecycle, OpenTwice_EmbedsOnce) {
  LoadedBundle bundle;
  HostDialog dialog(kZ881);
  InitialisedPane pane(dialog);
  // Initialise has already embedded the pane, so the container exists before the first MyOpen
  // below.
  ControlRef container = pane.custom()->controls[kSlotContainer];
  ASSERT_NE(container, nullptr);
  // Noted before the extra opens. Controls embedded a second time would raise this number, or the
  // number of children in the parent pane, which has to stay at 1.
  const UInt16 embedded = SubControlCount(container);
  EXPECT_EQ(MyOpen(pane.context()), noErr);
  EXPECT_EQ(MyClose(pane.context()), noErr);
  EXPECT_EQ(MyOpen(pane.context()), noErr);
  EXPECT_EQ(SubControlCount(dialog.parentPane()), 1);
  EXPECT_EQ(pane.custom()->controls[kSlotContainer], container);
  EXPECT_EQ(SubControlCount(container), embedded);
}

TEST(HelpHandler, DismissingCommands_ForgetSavedSession) {
  struct Case {
    const char* command;
    bool forgets;
  };
  // The codes are compared exactly, including case and trailing spaces: "ok  " forgets the session
  // and "OK  " does not.
  const Case cases[] = {{"help", true},  {"prvw", true},  {"prsv", true},
                        {"pfax", true},  {"not!", true},  {"ok  ", true},
                        {"OK  ", false}, {"prnt", false}, {"abcd", false}};
  LoadedBundle bundle;
  HostDialog dialog(kZ881);
  InitialisedPane pane(dialog);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Set anew for each case, since the command before it may have cleared the field.
    pane.custom()->savedSession = dialog.session();
    // Packs four characters into one code with the first in the highest byte, so "help" becomes
    // 0x68656C70. The step through UInt8 keeps a character with its top bit set from spreading
    // ones into the bytes above it.
    const UInt32 code = (UInt32(UInt8(c.command[0])) << 24) | (UInt32(UInt8(c.command[1])) << 16) |
                        (UInt32(UInt8(c.command[2])) << 8) | UInt32(UInt8(c.command[3]));
    // Never consumed: the host goes on to handle the command itself.
    EXPECT_EQ(PfUserSendCommand(dialog.window(), code), eventNotHandledErr);
    EXPECT_EQ(pane.custom()->savedSession == nullptr, c.forgets);
  }
}

TEST(HelpHandler, CloseAndReopen_ReinstallsHandler) {
  LoadedBundle bundle;
  HostDialog dialog(kZ881);
  InitialisedPane pane(dialog);
  // The second round shows that a handler installed by a reopen can be removed and installed again
  // like the first.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(MyClose(pane.context()), noErr);
    EXPECT_EQ(pane.extension()->helpHandlerInstalled, 0);
    EXPECT_EQ(pane.extension()->helpHandlerRef, nullptr);
    // Without a handler the OK command must leave this field as it is; after the reopen the same
    // command has to clear it.
    pane.custom()->savedSession = dialog.session();
    PfUserSendCommand(dialog.window(), kHICommandOK);
    EXPECT_EQ(pane.custom()->savedSession, dialog.session());

    ASSERT_EQ(MyOpen(pane.context()), noErr);
    EXPECT_EQ(pane.extension()->helpHandlerInstalled, 1);
    PfUserSendCommand(dialog.window(), kHICommandOK);
    EXPECT_EQ(pane.custom()->savedSession, nullptr);
  }
  EXPECT_EQ(MyClose(pane.context()), noErr);
  EXPECT_EQ(MyClose(pane.context()), noErr);  // nothing installed: still 0
}

TEST(HelpHandler, NoCurrentDialog_ChangesNothing) {
  LoadedBundle bundle;
  HostDialog dialog(kZ881);
  InitialisedPane pane(dialog);
  pane.custom()->savedSession = dialog.session();
  // The handler finds its dialog through this global, so with null it has nothing to change and
  // passes the command on. InitialisedPane keeps its own pointer to the context and can still
  // terminate it.
  globalContext = nullptr;
  EXPECT_EQ(PfUserSendCommand(dialog.window(), kHICommandOK), eventNotHandledErr);
  EXPECT_EQ(pane.custom()->savedSession, dialog.session());
}

TEST(Lifecycle, TerminateNull_ReturnsZeroAndKeepsCurrent) {
  LoadedBundle bundle;
  HostDialog dialog(kZ881);
  InitialisedPane pane(dialog);
  EXPECT_EQ(MyTerminate(nullptr, noErr), noErr);
  EXPECT_EQ(globalContext, pane.extension());
}

// Sets the ticket's "Model Type" (or removes nothing when model is null) and its brightness.
void PrepareTicket(const HostDialog& dialog, const char* model, const char* brightness) {
  // The ASSERT macros return from the function they stand in and so need it to return void. After
  // a failure here the calling test still goes on.
  if (model != nullptr) {
    ASSERT_EQ(PMTicketSetCFString(dialog.ticket(), CFSTR("test"), CFSTR("Model Type"),
                                  PfConstantString(model), kPMUnlocked),
              noErr);
  }
  // This is the ticket's own dictionary and not a copy, so a value set in it is in the ticket at
  // once, and it is not released here.
  CFMutableDictionaryRef dict = nullptr;
  ASSERT_EQ(PMTicketGetPPDDict(dialog.ticket(), 0, 0, &dict), noErr);
  CFDictionarySetValue(dict, CFSTR("QVBrightness"), PfConstantString(brightness));
}

TEST(Lifecycle, SyncFromTicket_OnlyForSameModel) {
  struct Case {
    const char* ticketModel;
    SInt32 brightness;  // item of "Lighter" (4) or of the PPD default "Normal" (3)
  };
  // Only the exact model string lets the ticket's brightness through. Another model, the same name
  // in lower case and no model at all leave the popup at item 3, although the ticket says
  // "Lighter" each time.
  const Case cases[] = {{"TARSEN HOLMVIK Z881 PPD", 4},
                        {"TARSEN HOLMVIK Z551 PPD", 3},
                        {"tarsen holmvik z881 ppd", 3},
                        {nullptr, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticketModel != nullptr ? c.ticketModel : "no model type");
    LoadedBundle bundle;
    HostDialog dialog(kZ881);
    InitialisedPane pane(dialog);
    // Written after initialise has run, so the value can reach the popup only through the MySync
    // below.
    PrepareTicket(dialog, c.ticketModel, "Lighter");
    EXPECT_EQ(MySync(pane.context(), dialog.session(), true), noErr);
    EXPECT_EQ(GetControl32BitValue(pane.custom()->controls[1]), c.brightness);
  }
}

TEST(Lifecycle, SyncToTicket_WritesModelTypeAndOptions) {
  LoadedBundle bundle;
  HostDialog dialog(kZ881);
  InitialisedPane pane(dialog);
  // Item 5 is the last of the five brightness choices, "Lightest", which the ticket must hold
  // under QVBrightness after the sync.
  SetControl32BitValue(pane.custom()->controls[1], 5);
  EXPECT_EQ(MySync(pane.context(), dialog.session(), false), noErr);
  CFStringRef model = nullptr;
  // The model goes into the ticket beside the options, because a later sync from the ticket takes
  // them over only when the model is the same.
  EXPECT_EQ(PMTicketGetCFString(dialog.ticket(), 0, 0, CFSTR("Model Type"), &model), noErr);
  EXPECT_TRUE(StringIs(model, "TARSEN HOLMVIK Z881 PPD"));
  CFMutableDictionaryRef dict = nullptr;
  ASSERT_EQ(PMTicketGetPPDDict(dialog.ticket(), 0, 0, &dict), noErr);
  EXPECT_TRUE(StringIs(static_cast<CFStringRef>(CFDictionaryGetValue(dict, CFSTR("QVBrightness"))),
                       "Lightest"));
}

TEST(Lifecycle, SyncToTicketWithoutModel_WritesNothing) {
  LoadedBundle bundle;
  HostDialog dialog(kZ881);
  PMPDEContext context = nullptr;
  OSType creator = 0;
  CFStringRef kind = nullptr;
  CFStringRef title = nullptr;
  UInt32 width = 0;
  UInt32 height = 0;
  // Calls the prologue by itself, since InitialisedPane would go on to initialise. The context
  // then has no model type, for that is stored only by initialise.
  ASSERT_EQ(MyPrologue(&context, &creator, &kind, &title, &width, &height), noErr);
  // Having no model is not an error to the host: the sync succeeds and leaves the ticket as it
  // was.
  EXPECT_EQ(MySync(context, dialog.session(), false), noErr);
  CFDictionaryRef top = PfTicketGetDictionary(dialog.ticket());
  EXPECT_FALSE(CFDictionaryContainsKey(top, CFSTR("Model Type")));
  CFTypeRef ppd = CFDictionaryGetValue(top, CFSTR("PPD"));
  // Either form counts as nothing written: no PPD dictionary at all or an empty one.
  EXPECT_TRUE(ppd == nullptr || CFDictionaryGetCount(static_cast<CFDictionaryRef>(ppd)) == 0);
  EXPECT_EQ(MyTerminate(context, noErr), noErr);
}

TEST(Lifecycle, Summary_HandsTwoArraysToHost) {
  LoadedBundle bundle;
  HostDialog dialog(kZ881);
  InitialisedPane pane(dialog);
  CFArrayRef titles = nullptr;
  CFArrayRef values = nullptr;
  ASSERT_EQ(MyGetSummary(pane.context(), &titles, &values), noErr);
  ASSERT_NE(titles, nullptr);
  ASSERT_NE(values, nullptr);
  EXPECT_GT(CFArrayGetCount(titles), 0);
  // A title and its value share an index, so arrays of different lengths could not be paired.
  EXPECT_EQ(CFArrayGetCount(titles), CFArrayGetCount(values));
  // A count of 1 means the plug-in has kept no reference, so the release below really frees the
  // array.
  EXPECT_EQ(CFGetRetainCount(titles), 1);
  CFRelease(titles);
  CFRelease(values);
}

// A bundle with the plug-in's information dictionary but no window definition.
TEST(Lifecycle, MissingWindowDefinition_OpenFailsAndRetries) {
  // Declared first, so the directory is deleted only after the bundle opened from it has been
  // closed.
  TempDir dir;
  const std::string contents = dir.path() + "/Broken.plugin/Contents";
  ASSERT_EQ(std::system(("mkdir -p '" + contents + "'").c_str()), 0);
  // The unnamed stream is closed at the end of this statement, so the dictionary is complete on
  // disk before LoadedBundle opens the directory.
  std::ofstream(contents + "/Info.plist", std::ios::binary)
      << ReadFile(std::string(QV_BUNDLE_DIR) + "/Contents/Info.plist");
  LoadedBundle bundle(dir.path() + "/Broken.plugin");
  HostDialog dialog(kZ881);
  InitialisedPane pane(dialog);
  EXPECT_EQ(pane.extension()->controlsEmbedded, 0);
  EXPECT_EQ(pane.custom()->controls[kSlotContainer], nullptr);
  // The handler is in place, but a pane without controls is not reported as opened.
  EXPECT_EQ(pane.extension()->helpHandlerInstalled, 1);
  EXPECT_NE(MyOpen(pane.context()), noErr);
  EXPECT_EQ(pane.extension()->controlsEmbedded, 0);
}

TEST(Lifecycle, WholeDialogThroughInterface_LeavesNothingAlive) {
  LoadedBundle bundle;
  // The bundle keeps its strings table and its window definitions, once read, for as long as
  // it lives.
  MyGetTitle();
  // Empties the caches again, so that the count taken below includes neither the cached title nor
  // the reference to the bundle held with it.
  MyFreeTitle();
  IBNibRef nib = nullptr;
  ASSERT_EQ(CreateNibReferenceWithCFBundle(bundle.get(), CFSTR("ColorOptions"), &nib), noErr);
  DisposeNibReference(nib);
  // Taken once the bundle has read what it keeps. The inner scope then makes and destroys the
  // dialog, the instance and the interface, and has to bring the count back to this number.
  const long before = PfLiveObjectCount();
  {
    HostDialog dialog(kZ881);
    CFUUIDRef type = bundle.NewTypeID();
    void* instance = QVPluginFactoryFunction(nullptr, type);
    CFRelease(type);
    ASSERT_NE(instance, nullptr);
    auto* const* unknown = static_cast<IUnknownVTbl* const*>(instance);
    CFUUIDRef pde = CFUUIDCreateFromString(nullptr, CFSTR(kPDEInterfaceIDString));
    void* out = nullptr;
    ASSERT_EQ((*unknown)->QueryInterface(instance, CFUUIDGetUUIDBytes(pde), &out), S_OK);
    CFRelease(pde);
    auto* intf = static_cast<PlugInIntf*>(out);
    // From here on the entry points are reached through this table, as a host reaches them, and
    // not by their own names.
    const PlugInIntfVTable* table = intf->vtable;

    PMPDEContext context = nullptr;
    OSType creator = 0;
    CFStringRef kind = nullptr;
    CFStringRef title = nullptr;
    UInt32 width = 0;
    UInt32 height = 0;
    ASSERT_EQ(table->Prologue(&context, &creator, &kind, &title, &width, &height), noErr);
    PMPDEFlags flags = 0;
    EXPECT_EQ(table->Initialize(context, &flags, nullptr, dialog.parentPane(), dialog.session()),
              noErr);
    // False asks for the direction from the pane to the ticket, so the objects written into the
    // ticket are part of the balance too.
    EXPECT_EQ(table->Sync(context, dialog.session(), false), noErr);
    CFArrayRef titles = nullptr;
    CFArrayRef values = nullptr;
    EXPECT_EQ(table->GetSummaryText(context, &titles, &values), noErr);
    // The arrays belong to the host after a successful call; kept back, they would show up in the
    // final count.
    if (titles != nullptr) CFRelease(titles);
    if (values != nullptr) CFRelease(values);
    EXPECT_EQ(table->Close(context), noErr);
    EXPECT_EQ(table->Terminate(context, noErr), noErr);
    // Takes the interface object's count to 0, which also empties the bundle and title caches.
    EXPECT_EQ(PfReleasePlugInIntf(&intf), noErr);
    // The interface object held no reference to the instance, so this single release brings it to
    // 0.
    EXPECT_EQ((*unknown)->Release(instance), 0u);
  }
  EXPECT_EQ(PfLiveObjectCount(), before);
}

}  // namespace
