// CUPS destinations as printers: the fetched PPD and device URI, the user's saved options,
// saving them as lpoptions keeps them, submitting jobs, listing, and the failures a user meets.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cups_scheduler.h"
#include "platform/Platform.h"

namespace {

namespace fs = std::filesystem;
using Options = std::map<std::string, std::string>;

// The PPDs are taken from the build folder, so the samples must have been built before the suite
// runs.
std::string SamplePPD(const char* name) {
  return std::string(QV_BUILD_DIR) + "/samples/" + name;
}

// The returned pointer owns the string. In a call such as Str(x).get() it lives to the end of the
// full statement, which is enough for an argument; a string needed longer has to be kept in a
// variable.
CFPtr<CFStringRef> Str(const std::string& text) {
  return CFPtr<CFStringRef>(
      CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
}

std::string Utf8(CFStringRef string) {
  // A missing string becomes visible text, so a comparison fails with a readable message instead
  // of crashing.
  if (string == nullptr) return "<null>";
  char buffer[2048] = "";
  CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8);
  return buffer;
}

// Reads keys and values as strings without checking their types, so a dictionary that holds
// anything else, such as a boolean, must have that entry removed first. The sorted map makes
// comparisons independent of the dictionary's order, and null gives an empty map.
Options OptionsOf(CFDictionaryRef dict) {
  Options options;
  if (dict == nullptr) return options;
  const CFIndex count = CFDictionaryGetCount(dict);
  std::vector<const void*> keys(static_cast<std::size_t>(count)), values(keys.size());
  CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    options[Utf8(static_cast<CFStringRef>(keys[i]))] = Utf8(static_cast<CFStringRef>(values[i]));
  }
  return options;
}

CFPtr<CFMutableDictionaryRef> DictOf(const Options& options) {
  CFPtr<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(
      nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  for (const auto& [name, value] : options) {
    // The type callbacks make the dictionary retain the key and the value, so the temporary
    // strings may be released when this statement ends.
    CFDictionarySetValue(dict.get(), Str(name).get(), Str(value).get());
  }
  return dict;
}

// The message belongs to the latest failure on the calling thread, so a test that needs it later
// has to copy it before it makes another call that fails.
std::string LastError() {
  CFPtr<CFStringRef> message(PfCopyPrintingErrorMessage());
  return Utf8(message.get());
}

// A file that can't be opened gives an empty string rather than an error, which the check after a
// printer's release relies on.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// NAME or NAME/INSTANCE of a listed destination.
std::string ListedName(CFDictionaryRef entry) {
  std::string name = Utf8(static_cast<CFStringRef>(CFDictionaryGetValue(entry, CFSTR("name"))));
  // A queue without an instance has no such key, and its name is returned alone.
  if (const void* instance = CFDictionaryGetValue(entry, CFSTR("instance"))) {
    name += "/" + Utf8(static_cast<CFStringRef>(instance));
  }
  return name;
}

bool bEmptyFolder(const std::string& path) {
  // Throws if the folder does not exist, so a wrong path can't pass for an empty folder.
  return fs::is_empty(path);
}

// One scheduler for the suite, with the queues every test may use: the CUPS library reads the
// server and the home folder once per process.
class PrintingCups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cups_ = new cupstest::Scheduler();
    ASSERT_TRUE(cups_->ready()) << cups_->log();
    // Has to come before the first use of the CUPS library in this process, which would otherwise
    // settle on another server and home folder.
    cups_->ApplyToProcess();
    ASSERT_TRUE(cups_->AddQueue("Z881", cupstest::Scheduler::CaptureURI("127.0.0.1", "z881"),
                                SamplePPD("TarsenHolmvikZ881.ppd")))
        << cups_->log();
    ASSERT_TRUE(cups_->AddQueue("Z551", cupstest::Scheduler::CaptureURI("127.0.0.1", "z551"),
                                SamplePPD("TarsenHolmvikZ551.ppd")))
        << cups_->log();
    ASSERT_TRUE(cups_->AddQueue("Driverless", "", "")) << cups_->log();
    // Behind these two the scheduler serves the model string without the header CUPS needs,
    // and a PPD past the 16 MiB limit.
    for (const char* queue : {"Malformed", "Huge"}) {
      // Both queues are made with a good PPD first; afterwards the scheduler's stored copy is
      // changed on disk.
      ASSERT_TRUE(cups_->AddQueue(queue, "", SamplePPD("TarsenHolmvikZ881.ppd"))) << cups_->log();
    }
    // Opening the file this way truncates it, so this single line is all that remains of the PPD.
    std::ofstream(cups_->QueuePPDPath("Malformed")) << "*NickName: \"TARSEN HOLMVIK Z881 PPD\"\n";
    std::ofstream huge(cups_->QueuePPDPath("Huge"), std::ios::app);
    // Each line has 1024 bytes: 3 for the comment mark and blank, 1020 for the filling and 1 for
    // the line break. The loop appends 17 * 1024 of them, which is 17 MiB and so beyond the limit
    // of 16. As they are PPD comments, it is the size and not the syntax that gets the file
    // refused.
    const std::string comment = "*% " + std::string(1020, 'x') + "\n";
    for (int i = 0; i < 17 * 1024; ++i) huge << comment;
  }
  static void TearDownTestSuite() {
    delete cups_;
    cups_ = nullptr;
  }
  void SetUp() override {
    // A failed assertion in SetUp keeps the test body from running, so no test works with a
    // scheduler that did not start.
    ASSERT_NE(cups_, nullptr);
    ASSERT_TRUE(cups_->ready());
  }
  // For client programs that prepare a test and have to succeed. A failed assertion leaves only
  // this function; the calling test goes on.
  static void Client(const std::vector<std::string>& args) {
    const childproc::ProgramRun run = cups_->RunClient(args);
    ASSERT_EQ(run.exitCode, 0) << args[0] << ": " << run.out << run.err;
  }
  static std::string ClientOutput(const std::vector<std::string>& args) {
    // Returns the standard output alone; neither the exit code nor the error output is looked at.
    return cups_->RunClient(args).out;
  }
  static CFPtr<PMPrinter> Printer(const std::string& destination) {
    PMPrinter printer = nullptr;
    // An ASSERT can't be used in a function that returns a value, so the failure is only recorded
    // here and the callers check for null before they use the printer.
    EXPECT_EQ(PfPrinterCreateWithDestination(Str(destination).get(), &printer), noErr)
        << LastError();
    return CFPtr<PMPrinter>(printer);
  }

  // Static because the suite's set-up and tear-down run without a fixture object. Queues, saved
  // options and the default destination therefore carry over from one test to the next.
  static cupstest::Scheduler* cups_;
};
cupstest::Scheduler* PrintingCups::cups_ = nullptr;

// Returns an empty string if the printer has no description URL. The path leads through a
// descriptor that the printer holds, so it is of use only while the printer lives.
std::string PPDPathOf(PMPrinter printer) {
  CFURLRef url = nullptr;
  if (PMPrinterGetDescriptionURL(printer, CFSTR("PMPPDDescriptionType"), &url) != noErr) return "";
  CFPtr<CFURLRef> owned(url);
  CFPtr<CFStringRef> path(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
  return Utf8(path.get());
}

// The fetched PPD has no name in the temporary folder at any time: it is reached by its
// descriptor's path, which stops leading to it once the printer is released.
TEST_F(PrintingCups, Queue_PPDFetchedUnnamedWithQueueDefaultDeviceURIAndGoneOnRelease) {
  // Changes the default on the server, so the fetched PPD must differ from the sample it was
  // installed from. That tells a fetched copy from the local file.
  Client({"lpadmin", "-p", "Z881", "-o", "QVBrightness=Darker"});
  // Counted before the printer is made and compared after its release: an equal count means that
  // no platform object was left over.
  const long liveBefore = PfLiveObjectCount();
  std::string ppdPath;
  {
    CFPtr<PMPrinter> printer = Printer("Z881");
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(Utf8(PfPrinterGetDestination(printer.get())), "Z881");
    ppdPath = PPDPathOf(printer.get());
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the path begins with this prefix.
    EXPECT_EQ(ppdPath.rfind("/proc/self/fd/", 0), 0u) << ppdPath;
    // The descriptor's link still names the folder in which the file was made, although the next
    // check finds no entry in that folder.
    EXPECT_EQ(fs::read_symlink(ppdPath).parent_path(), fs::path(cups_->tmpDir()));
    EXPECT_TRUE(bEmptyFolder(cups_->tmpDir()));
    const std::string ppd = ReadWhole(ppdPath);
    EXPECT_NE(ppd.find("TARSEN HOLMVIK Z881 PPD"), std::string::npos);
    EXPECT_NE(ppd.find("*DefaultQVBrightness: Darker"), std::string::npos);
    // The printer's opened PPD is that file's.
    ppd_file_t* opened = PfPrinterGetPPD(printer.get());
    ASSERT_NE(opened, nullptr);
    EXPECT_STREQ(ppdFindOption(opened, "QVBrightness")->defchoice, "Darker");

    CFURLRef device = nullptr;
    ASSERT_EQ(PMPrinterGetDeviceURI(printer.get(), &device), noErr);
    CFPtr<CFURLRef> ownedDevice(device);
    EXPECT_EQ(Utf8(CFURLGetString(device)), "socket://127.0.0.1/z881");
  }
  // The content is checked rather than the path, since the descriptor's number may by now be
  // closed or stand for another file.
  EXPECT_EQ(ReadWhole(ppdPath).find("TARSEN HOLMVIK Z881 PPD"), std::string::npos);
  EXPECT_TRUE(bEmptyFolder(cups_->tmpDir()));
  EXPECT_EQ(PfLiveObjectCount(), liveBefore);
}

TEST_F(PrintingCups, Failures_StatusMessageAndNoPrinterNorFileLeft) {
  struct Case {
    const char* destination;
    OSStatus status;
    const char* inMessage;
  } const cases[] = {
      {"NoSuchQueue", kPfDestinationNotFound, "NoSuchQueue"},
      {"Driverless", kPfDestinationNoPPD, "has no PPD"},
      {"Malformed", kPfDestinationBadPPD,
       "the PPD of the queue Malformed can't be read: Missing PPD-Adobe-4.x header on line 1"},
      {"Huge", kPfDestinationBadPPD,
       "the PPD of the queue Huge can't be read: larger than its size limit of 16 MiB"},
      {"", kPMInvalidParameter, "not a destination"},
      {"Z881/", kPMInvalidParameter, "not a destination"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    // A pointer that is not null and must never be used: finding null afterwards proves that the
    // failing call set it.
    PMPrinter printer = reinterpret_cast<PMPrinter>(1);
    EXPECT_EQ(PfPrinterCreateWithDestination(Str(c.destination).get(), &printer), c.status);
    EXPECT_EQ(printer, nullptr);
    EXPECT_NE(LastError().find(c.inMessage), std::string::npos) << LastError();
    EXPECT_TRUE(bEmptyFolder(cups_->tmpDir()));
  }
}

// Fetched on threads of their own, side by side, the descriptions make none of the platform's
// objects; each printer made from one is what the blocking call makes, and a fetch's failure
// reaches the message of the thread that makes the printer only then.
TEST_F(PrintingCups, FetchedOnOtherThreads_SamePrintersAndFailuresAsTheBlockingCall) {
  const std::vector<std::string> destinations = {"Z881", "Z551/draft", "NoSuchQueue",
                                                 "Driverless", "Malformed", "Z881/"};
  // Sized before the threads start, so each one writes an element of its own and the vector never
  // grows under them. No lock is needed.
  std::vector<PfQueueDescription*> fetched(destinations.size());
  const long liveBefore = PfLiveObjectCount();
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run;
    // the vectors are captured by reference and outlive the threads, which are joined below.
    threads.emplace_back(
        [&, i] { fetched[i] = PfQueueDescriptionFetch(destinations[i].c_str()); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(PfLiveObjectCount(), liveBefore);

  for (std::size_t i = 0; i < destinations.size(); ++i) {
    SCOPED_TRACE(destinations[i]);
    ASSERT_NE(fetched[i], nullptr);
    PMPrinter blocking = nullptr;
    const OSStatus expected = PfPrinterCreateWithDestination(Str(destinations[i]).get(), &blocking);
    const CFPtr<PMPrinter> ownBlocking(blocking);
    // Copied at once, because the failure provoked a few lines below replaces this thread's
    // message.
    const std::string expectedMessage = expected != noErr ? LastError() : "";
    EXPECT_EQ(PfQueueDescriptionGetStatus(fetched[i]), expected);
    // The path is empty exactly when the fetch failed.
    EXPECT_EQ(std::string(PfQueueDescriptionGetPPDPath(fetched[i])).empty(), expected != noErr);
    PMPrinter unrelated = nullptr;
    // Puts another failure's message in place on purpose. If the right message appears later, it
    // was set by making the printer from the description and is not a remnant of the blocking
    // call.
    EXPECT_EQ(PfPrinterCreateWithDestination(Str("a b").get(), &unrelated), kPMInvalidParameter);

    PMPrinter printer = reinterpret_cast<PMPrinter>(1);
    EXPECT_EQ(PfPrinterCreateWithDescription(fetched[i], &printer), expected);
    // Owned only on success, so that the placeholder pointer is never released if the call fails
    // without setting it.
    const CFPtr<PMPrinter> owned(expected == noErr ? printer : nullptr);
    if (expected != noErr) {
      EXPECT_EQ(printer, nullptr);
      EXPECT_EQ(LastError(), expectedMessage);
      continue;
    }
    EXPECT_EQ(Utf8(PfPrinterGetDestination(printer)), destinations[i]);
    // Compares the contents, not the paths: both printers are alive at once, each with a
    // descriptor of its own.
    EXPECT_EQ(ReadWhole(PPDPathOf(printer)), ReadWhole(PPDPathOf(blocking)));
    CFURLRef device = nullptr, blockingDevice = nullptr;
    ASSERT_EQ(PMPrinterGetDeviceURI(printer, &device), noErr);
    ASSERT_EQ(PMPrinterGetDeviceURI(blocking, &blockingDevice), noErr);
    const CFPtr<CFURLRef> ownDevice(device), ownBlockingDevice(blockingDevice);
    EXPECT_EQ(Utf8(CFURLGetString(device)), Utf8(CFURLGetString(blockingDevice)));
    CFDictionaryRef saved = nullptr, blockingSaved = nullptr;
    ASSERT_EQ(PfPrinterCopySavedOptions(printer, &saved), noErr);
    ASSERT_EQ(PfPrinterCopySavedOptions(blocking, &blockingSaved), noErr);
    const CFPtr<CFDictionaryRef> ownSaved(saved), ownBlockingSaved(blockingSaved);
    EXPECT_EQ(OptionsOf(saved), OptionsOf(blockingSaved));
  }
  EXPECT_TRUE(bEmptyFolder(cups_->tmpDir()));
}

TEST_F(PrintingCups, SavedOptions_OnlyPPDOptionsOfTheDestinationAndItsInstance) {
  // job-priority is no option of the PPD, so it is stored for the queue but must be missing from
  // what the printer returns.
  Client({"lpoptions", "-p", "Z551", "-o", "QVEdgeType=Thick", "-o", "job-priority=40"});
  Client({"lpoptions", "-p", "Z551/draft", "-o", "QVEconoMode=False"});

  struct Case {
    const char* destination;
    Options expected;
  } const cases[] = {
      {"Z551", {{"QVEdgeType", "Thick"}}},
      // An instance starts from the queue's saved options and adds its own.
      {"Z551/draft", {{"QVEdgeType", "Thick"}, {"QVEconoMode", "False"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    CFPtr<PMPrinter> printer = Printer(c.destination);
    ASSERT_NE(printer, nullptr);
    CFDictionaryRef saved = nullptr;
    ASSERT_EQ(PfPrinterCopySavedOptions(printer.get(), &saved), noErr) << LastError();
    CFPtr<CFDictionaryRef> owned(saved);
    // Compares the whole map, so an extra option fails as well: the instance's QVEconoMode must
    // not appear for the plain queue.
    EXPECT_EQ(OptionsOf(saved), c.expected);
  }
}

TEST_F(PrintingCups, Save_WritesAsLpoptionsAndKeepsEverythingElse) {
  // Sets up what the save has to leave alone: an option from outside the PPD, another queue's
  // options and the default destination. QVEdgeType is the one that is to be replaced.
  Client({"lpoptions", "-p", "Z551", "-o", "job-priority=40", "-o", "QVEdgeType=Thick"});
  Client({"lpoptions", "-p", "Z881", "-o", "QVTextHalftone=Smooth"});
  Client({"lpoptions", "-d", "Z881"});
  const std::string z881Before = ClientOutput({"lpoptions", "-p", "Z881"});

  CFPtr<PMPrinter> printer = Printer("Z551");
  ASSERT_NE(printer, nullptr);
  // Normal is the PPD's default: the user chose it, so it is saved all the same.
  ASSERT_EQ(PfPrinterSaveOptions(
                printer.get(), DictOf({{"QVEdgeType", "Thin"}, {"QVBrightness", "Normal"}}).get()),
            noErr)
      << LastError();

  const std::string lpoptions = ReadWhole(cups_->lpoptionsPath());
  // Looks at the file itself, because this is where a value equal to the PPD's default might have
  // been dropped.
  EXPECT_NE(lpoptions.find("QVBrightness=Normal"), std::string::npos) << lpoptions;
  const std::string z551 = ClientOutput({"lpoptions", "-p", "Z551"});
  EXPECT_NE(z551.find("QVEdgeType=Thin"), std::string::npos) << z551;
  EXPECT_NE(z551.find("QVBrightness=Normal"), std::string::npos) << z551;
  EXPECT_NE(z551.find("job-priority=40"), std::string::npos) << z551;
  // Equal to the output taken before the save, so writing one queue's options leaves the other
  // queue's as they were.
  EXPECT_EQ(ClientOutput({"lpoptions", "-p", "Z881"}), z881Before);
  EXPECT_EQ(ClientOutput({"lpstat", "-d"}), "system default destination: Z881\n");

  // A new instance is made from the queue's options, as lpoptions makes one.
  CFPtr<PMPrinter> instance = Printer("Z551/fresh");
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(PfPrinterSaveOptions(instance.get(), DictOf({{"QVEconoMode", "False"}}).get()), noErr)
      << LastError();
  const std::string fresh = ClientOutput({"lpoptions", "-p", "Z551/fresh"});
  EXPECT_NE(fresh.find("QVEconoMode=False"), std::string::npos) << fresh;
  EXPECT_NE(fresh.find("QVEdgeType=Thin"), std::string::npos) << fresh;
  // Saving for the instance must not reach back into the queue it was made from.
  EXPECT_EQ(ClientOutput({"lpoptions", "-p", "Z551"}).find("QVEconoMode=False"), std::string::npos);
}

// A value with white space, quotes, a backslash or '#' is written so that the CUPS library
// reads it back as it was saved; one with a line break can't be held on a line and is refused.
TEST_F(PrintingCups, Save_ValuesReadBackAsSaved) {
  CFPtr<PMPrinter> printer = Printer("Z551");
  ASSERT_NE(printer, nullptr);
  // Each value has a character with a meaning of its own in the file: a blank ends an option,
  // quotes and backslashes steer the quoting, and '#' can start a comment.
  for (const std::string value : {"two words", "it's", "say \"so\"", "back\\slash", "#1 # 2"}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(PfPrinterSaveOptions(printer.get(), DictOf({{"QVEdgeType", value}}).get()), noErr)
        << LastError();
    // A printer made now reads the file as the CUPS library reads it.
    CFPtr<PMPrinter> reread = Printer("Z551");
    // The printer is made again for each value, so the comparison goes through the file and not
    // through anything the first printer might hold.
    ASSERT_NE(reread, nullptr);
    CFDictionaryRef saved = nullptr;
    ASSERT_EQ(PfPrinterCopySavedOptions(reread.get(), &saved), noErr) << LastError();
    CFPtr<CFDictionaryRef> owned(saved);
    EXPECT_EQ(OptionsOf(saved).at("QVEdgeType"), value);
  }
  const std::string before = ReadWhole(cups_->lpoptionsPath());
  // The line break would let the rest of the value, "Default Z881", stand as a line of its own and
  // name a default destination. The other three fail by their names: a blank would split the name,
  // '=' would end it early and a leading '#' would turn it into a comment.
  for (const auto& [name, value] : Options{{"QVEdgeType", "a\nDefault Z881"},
                                          {"two words", "x"},
                                          {"a=b", "x"},
                                          {"#QVEdgeType", "x"}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PfPrinterSaveOptions(printer.get(), DictOf({{name, value}}).get()),
              kPfOptionsNotSaved);
  }
  // A refused save leaves the file exactly as it was, with no part of the options written.
  EXPECT_EQ(ReadWhole(cups_->lpoptionsPath()), before);
}

TEST_F(PrintingCups, Submit_JobCarriesOptionsAndSavedOnesAndRefusalHasServerMessage) {
  Client({"lpoptions", "-p", "Z881", "-o", "QVEdgeType=Thick"});
  // Lies beside the temporary folder and not in it, so that the other tests still find that folder
  // empty.
  const std::string doc = cups_->tmpDir() + "/../doc.ps";
  // The unnamed stream is closed at the end of this statement, so the whole document is on disk
  // before it is submitted.
  std::ofstream(doc) << "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\nshowpage\n"
                        "%%EOF\n";
  CFPtr<PMPrinter> printer = Printer("Z881");
  ASSERT_NE(printer, nullptr);
  SInt32 id = 0;
  CFDictionaryRef sent = nullptr;
  ASSERT_EQ(
      PfPrinterSubmitJob(printer.get(), doc.c_str(), Str("doc").get(),
                         DictOf({{"QVEconoMode", "True"}, {"copies", "2"}}).get(), &id, &sent),
      noErr)
      << LastError();
  CFPtr<CFDictionaryRef> ownedSent(sent);
  EXPECT_GT(id, 0);
  const Options options = OptionsOf(sent);
  EXPECT_EQ(options.at("QVEconoMode"), "True");
  // This option was not passed with the job; it comes from the saved ones, which are merged with
  // the job's own.
  EXPECT_EQ(options.at("QVEdgeType"), "Thick");
  // The destination also carries attributes that describe the queue; these must not be sent as
  // options of the job.
  EXPECT_EQ(options.count("device-uri"), 0u);
  EXPECT_EQ(options.count("printer-make-and-model"), 0u);

  // The job is printed by another process, so the test has to wait for it. One is the exact count,
  // since no other test of this suite gets a job accepted.
  const auto jobs = cups_->WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u) << cups_->log();
  EXPECT_EQ(jobs[0].id, id);
  EXPECT_NE(jobs[0].options.find("QVEdgeType=Thick"), std::string::npos) << jobs[0].options;
  // The feature's code is in the data that arrived, so the option took effect on the output and
  // was not merely listed with the job.
  EXPECT_NE(jobs[0].data.find("%%BeginFeature: *QVEconoMode True"), std::string::npos);

  Client({"cupsreject", "Z881"});
  EXPECT_EQ(PfPrinterSubmitJob(printer.get(), doc.c_str(), Str("doc").get(), DictOf({}).get(),
                               &id, &sent),
            kPfServerRefused);
  // sent still held the first job's dictionary, so null shows that the refused call cleared it.
  // That dictionary is released by ownedSent.
  EXPECT_EQ(sent, nullptr);
  EXPECT_NE(LastError().find("not accepting jobs"), std::string::npos) << LastError();
  // The queue is shared by the suite, so it has to accept jobs again for whatever runs next.
  Client({"cupsaccept", "Z881"});
}

TEST_F(PrintingCups, List_NamesInstancesModelsURIsAndDefault) {
  Client({"lpoptions", "-p", "Z551/draft", "-o", "QVEconoMode=False"});
  Client({"lpoptions", "-d", "Z551"});
  CFArrayRef list = nullptr;
  ASSERT_EQ(PfCopyDestinations(&list), noErr) << LastError();
  CFPtr<CFArrayRef> owned(list);
  std::map<std::string, Options> byName;
  std::map<std::string, bool> isDefault;
  for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
    const auto entry = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(list, i));
    const std::string name = ListedName(entry);
    const auto flag = static_cast<CFBooleanRef>(CFDictionaryGetValue(entry, CFSTR("isDefault")));
    isDefault[name] = CFBooleanGetValue(flag);
    // Works on a copy because the entry belongs to the list. isDefault is a boolean, and OptionsOf
    // reads strings only, so it is taken out first.
    CFMutableDictionaryRef strings = CFDictionaryCreateMutableCopy(nullptr, 0, entry);
    CFDictionaryRemoveValue(strings, CFSTR("isDefault"));
    byName[name] = OptionsOf(strings);
    CFRelease(strings);
  }
  // The whole map is compared, so a queue without an instance must not have an instance key at
  // all, not even an empty one.
  EXPECT_EQ(byName["Z881"], (Options{{"name", "Z881"},
                                     {"makeAndModel", "TARSEN HOLMVIK Z881 PPD"},
                                     {"deviceURI", "socket://127.0.0.1/z881"}}));
  EXPECT_EQ(byName["Z551/draft"].at("instance"), "draft");
  // A queue without a PPD is still listed, although no printer can be made for it.
  EXPECT_EQ(byName.count("Driverless"), 1u);
  EXPECT_TRUE(isDefault["Z551"]);
  EXPECT_FALSE(isDefault["Z881"]);
  // The default is the plain queue; its instance shares the name but not the flag.
  EXPECT_FALSE(isDefault["Z551/draft"]);
}

// A judge sees each queue once, instances included, with the printer a session would get (its
// PPD opened) or null where the queue's PPD can't be had; its answer is listed for every
// instance of the queue.
TEST_F(PrintingCups, ListWithJudge_EachQueueJudgedOnceWithItsPrinter) {
  Client({"lpoptions", "-p", "Z551/draft", "-o", "QVEconoMode=False"});
  std::map<std::string, std::string> seen;  // queue -> its PPD's model, "null" without printer
  // The lambda captures nothing, so it can be passed as a plain function; the map reaches it
  // through refcon.
  const auto judge = [](PMPrinter printer, void* refcon) {
    auto& seen = *static_cast<std::map<std::string, std::string>*>(refcon);
    if (printer == nullptr) {
      // Without a printer there is no name to use, so the map's size serves as the key. Each call
      // adds an entry, so the size differs every time and no earlier entry is overwritten: with
      // two entries present, the key is "?2".
      seen["?" + std::to_string(seen.size())] = "null";
      return false;
    }
    const std::string name = Utf8(PfPrinterGetDestination(printer));
    EXPECT_EQ(seen.count(name), 0u) << name << " judged twice";
    seen[name] = PfPrinterGetPPD(printer)->nickname;
    return name == "Z551";
  };
  CFArrayRef list = nullptr;
  ASSERT_EQ(PfCopyDestinations(&list, judge, &seen), noErr) << LastError();
  CFPtr<CFArrayRef> owned(list);
  EXPECT_EQ(seen.at("Z881"), "TARSEN HOLMVIK Z881 PPD");
  EXPECT_EQ(seen.at("Z551"), "TARSEN HOLMVIK Z551 PPD");
  // Two queues with a printer and three without make five. An instance judged on its own would
  // have failed the check for duplicates in the judge.
  EXPECT_EQ(seen.size(), 5u);  // Driverless, Malformed and Huge without a printer
  std::map<std::string, bool> judged;
  for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
    const auto entry = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(list, i));
    const std::string name = ListedName(entry);
    judged[name] = CFBooleanGetValue(
        static_cast<CFBooleanRef>(CFDictionaryGetValue(entry, CFSTR("judged"))));
  }
  EXPECT_TRUE(judged.at("Z551"));
  // The judge never saw the instance; it carries the answer given for its queue.
  EXPECT_TRUE(judged.at("Z551/draft"));
  EXPECT_FALSE(judged.at("Z881"));
  // The PPDs opened for judging leave nothing behind in the folder, even for the queues whose PPD
  // was refused.
  EXPECT_TRUE(bEmptyFolder(cups_->tmpDir()));
}

}  // namespace
