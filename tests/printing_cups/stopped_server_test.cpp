// A stopped CUPS server: the printing system says which server it could not reach, at once.
#include <string>

#include <gtest/gtest.h>

#include "cups_scheduler.h"
#include "platform/Platform.h"

namespace {

CFPtr<CFStringRef> Str(const std::string& text) {
  return CFPtr<CFStringRef>(
      CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
}

std::string LastError() {
  CFPtr<CFStringRef> message(PfCopyPrintingErrorMessage());
  char buffer[1024] = "";
  if (message != nullptr)
    CFStringGetCString(message.get(), buffer, sizeof buffer, kCFStringEncodingUTF8);
  return buffer;
}

// The CUPS library reads the server once per process: this suite has a process of its own.
TEST(PrintingCupsServer, Stopped_UnreachableWithTheServerNamed) {
  cupstest::Scheduler cups;
  ASSERT_TRUE(cups.ready()) << cups.log();
  cups.ApplyToProcess();
  const std::string server = cups.server();
  cups.Stop();
  PMPrinter printer = nullptr;
  EXPECT_EQ(PfPrinterCreateWithDestination(Str("Z881").get(), &printer), kPfServerUnreachable);
  EXPECT_EQ(printer, nullptr);
  EXPECT_NE(LastError().find(server), std::string::npos) << LastError();
  CFArrayRef list = nullptr;
  EXPECT_EQ(PfCopyDestinations(&list), kPfServerUnreachable);
  EXPECT_EQ(list, nullptr);
}

}  // namespace
