// Opens the built plug-in bundle for the whole test program, so that labels and summary titles
// are localised through its strings table as in a dialog.
#include "pane_test_support.h"

namespace {

class BundleEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    CFPtr<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, pane_test::Str(QV_BUNDLE_DIR).get(),
                                                      kCFURLPOSIXPathStyle, true));
    bundle_ = CFBundleCreate(nullptr, url.get());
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
