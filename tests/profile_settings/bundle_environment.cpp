// Opens the built plug-in bundle for the whole test program: the view's window definition and
// the location texts come from it, as in a dialog.
#include <gtest/gtest.h>

#include "platform/Platform.h"

namespace {

class BundleEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    CFStringRef path = CFStringCreateWithCString(nullptr, QV_BUNDLE_DIR, kCFStringEncodingUTF8);
    CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, true);
    bundle_ = CFBundleCreate(nullptr, url);
    CFRelease(url);
    CFRelease(path);
    ASSERT_NE(bundle_, nullptr) << "the built bundle at " << QV_BUNDLE_DIR;
  }
  void TearDown() override {
    if (bundle_ != nullptr) CFRelease(bundle_);
    bundle_ = nullptr;
  }

 private:
  CFBundleRef bundle_ = nullptr;
};

const testing::Environment* const kBundleEnvironment =
    testing::AddGlobalTestEnvironment(new BundleEnvironment);

}  // namespace
