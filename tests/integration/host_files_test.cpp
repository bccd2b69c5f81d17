// The host's files: inputs that are not regular files or are too large are refused without
// blocking, and the ticket is written only onto a new file or a regular file the user may write.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_runner.h"
#include "platform/Platform.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr char kZ551[] = "TarsenHolmvikZ551.ppd";
constexpr uid_t kNobody = 65534;

std::string ReadText(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// The text padded to exactly size bytes with an XML comment before the root element, so that
// it still parses as the same property list.
std::string PaddedPropertyList(const std::string& text, std::size_t size) {
  const std::size_t root = text.find("<plist");
  const std::size_t fill = size - text.size() - 7;
  return text.substr(0, root) + "<!--" + std::string(fill, ' ') + "-->" + text.substr(root);
}

// The sample PPD, whole and valid, with comment lines until it is larger than size bytes.
void vWriteLongPPD(const std::string& path, CFIndex size) {
  std::ofstream out(path);
  out << std::ifstream(SamplePPD(kZ551)).rdbuf();
  const std::string comment = "*% " + std::string(76, 'x') + "\n";
  for (CFIndex written = 0; written <= size; written += CFIndex(comment.size())) out << comment;
}

}  // namespace

TEST(HostFiles, InputNotARegularFileOrTooLarge_IsRefusedWithoutBlocking) {
  scratch::Dir dir("qv_host_files");
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string ticket = ReadText(TicketFixture("z551_no_option_at_default.plist"));
  const std::string longTicket = dir.file("long-ticket.plist");
  std::ofstream(longTicket) << PaddedPropertyList(ticket, std::size_t(kPfTicketSizeLimit) + 1);
  const std::string longPPD = dir.file("long.ppd");
  vWriteLongPPD(longPPD, kPfPPDSizeLimit);
  struct Case {
    std::vector<std::string> args;
    std::string named;  // the file the message names
    const char* problem;
  } cases[] = {
      // A FIFO nobody writes held the dialog for ever, on either PPD route.
      {{"--ppd", fifo}, fifo, "not a regular file"},
      {{"--ppd", fifo, "--system-version", "0x1020"}, fifo, "not a regular file"},
      {{"--ppd", SamplePPD(kZ551), "--ticket", fifo}, fifo, "not a regular file"},
      {{"--ppd", SamplePPD(kZ551), "--ticket", "/dev/zero"}, "/dev/zero", "not a regular file"},
      {{"--ppd", SamplePPD(kZ551), "--ticket", longTicket},
       longTicket,
       "larger than its size limit of 1 MiB"},
      {{"--ppd", longPPD}, longPPD, "larger than its size limit of 16 MiB"},
      {{"--ppd", longPPD, "--system-version", "0x1020"},
       longPPD,
       "larger than its size limit of 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + c.named);
    const std::string ticketOut = dir.file("out.plist");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", "--ticket-out", ticketOut});
    const HostRun run = RunHost(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "colorpane: cannot read the " +
                           std::string(c.named == c.args[1] ? "PPD file " : "ticket ") + c.named +
                           ": " + c.problem + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(ticketOut));
  }
}

TEST(HostFiles, TicketAtTheSizeLimit_IsRead) {
  scratch::Dir dir("qv_host_files");
  const std::string ticket = ReadText(TicketFixture("z551_no_option_at_default.plist"));
  const std::string atLimit = dir.file("ticket.plist");
  std::ofstream(atLimit) << PaddedPropertyList(ticket, std::size_t(kPfTicketSizeLimit));
  const nlohmann::json report = RunHostJson({"--ppd", SamplePPD(kZ551), "--ticket", atLimit});
  EXPECT_EQ(report["ticket"]["PPD"]["QVBrightness"], "Lighter");
}

TEST(HostFiles, TicketOutOntoWhatIsNotARegularFile_IsRefusedAndLeftAsItWas) {
  scratch::Dir dir("qv_host_files");
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string kept = dir.file("kept.plist");
  std::ofstream(kept) << "kept";
  const std::string link = dir.file("link.plist");
  ASSERT_EQ(symlink(kept.c_str(), link.c_str()), 0);
  const std::string folder = dir.file("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // A node with the null device's numbers: as root, the ticket replaced the system's own.
  const std::string device = dir.file("null");
  const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  std::vector<std::string> paths = {fifo, link, folder};
  if (haveDevice) paths.push_back(device);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    struct stat before {};
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    const HostRun run = RunHost({"--ppd", SamplePPD(kZ551), "--json", "--ticket-out", path});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "colorpane: cannot write the ticket to " + path + ": not a regular file\n");
    EXPECT_FALSE(nlohmann::json::parse(run.out, nullptr, false).is_discarded())
        << "the report is still printed";
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
  EXPECT_EQ(ReadText(kept), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
            std::ptrdiff_t(paths.size()) + 1)
      << "no temporary file may be left behind";
}

TEST(HostFiles, TicketOutOntoASetIDFile_KeepsTheModeWithoutSetIDBits) {
  scratch::Dir dir("qv_host_files");
  const std::string path = dir.file("ticket.plist");
  std::ofstream(path) << "old";
  ASSERT_EQ(chmod(path.c_str(), 06754), 0);
  const HostRun run = RunHost({"--ppd", SamplePPD(kZ551), "--ticket-out", path});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(ReadText(path).find("TARSEN HOLMVIK Z551 PPD"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0754u);
}

TEST(HostFiles, TicketOutEmpty_IsAUsageErrorThatSaysSo) {
  const HostRun run = RunHost({"--ppd", SamplePPD(kZ551), "--ticket-out", ""});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err.rfind("colorpane: option --ticket-out needs a file name", 0), 0u) << run.err;
  EXPECT_EQ(run.out, "");
}

// As an unprivileged user in a folder of their own, renaming over a read-only file succeeds, so
// the ticket used to replace it and the user came to own it.
TEST(HostFiles, TicketOutOntoAReadOnlyFile_IsRefusedForAnUnprivilegedUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the host as nobody; not run";
  scratch::Dir dir("qv_host_files", true);
  ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
  // nobody may be unable to enter the build tree: the host runs from a copy it can read.
  scratch::Dir programs("qv_host_copy", true);
  const std::string host = ReadableHostCopy(programs.path());
  const std::string readOnly = dir.file("read-only.plist");
  const std::string writable = dir.file("writable.plist");
  for (const std::string& path : {readOnly, writable}) {
    std::ofstream(path) << "old";
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  ASSERT_EQ(chmod(writable.c_str(), 0644), 0);
  auto runAsNobody = [&](const std::string& ticketOut) {
    return RunCommand({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", host,
                       "--ppd", programs.file("samples/TarsenHolmvikZ551.ppd"), "--ticket-out",
                       ticketOut});
  };
  const HostRun refused = runAsNobody(readOnly);
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_EQ(refused.err,
            "colorpane: cannot write the ticket to " + readOnly + ": Permission denied\n");
  EXPECT_EQ(ReadText(readOnly), "old");
  struct stat st {};
  ASSERT_EQ(stat(readOnly.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);

  // The same user may replace a file it may write: the refusal above came from the mode.
  const HostRun replaced = runAsNobody(writable);
  EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
  EXPECT_NE(ReadText(writable).find("TARSEN HOLMVIK Z551 PPD"), std::string::npos);
}
