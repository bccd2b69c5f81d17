// The bundle's texts as the user reads them: its strings tables through the platform's bundle
// service, which picks the localisation from the user's environment.
#include "host/bundle_strings.h"

#include "host/dialog_driver.h"

namespace {

constexpr char kStringsTable[] = "Localizable";
// What MyBundleLanguage answers when the bundle can't be opened or yields no preferred
// localisation.
constexpr char kDevelopmentLanguage[] = "en";

// The bundle at dir, or null.
CFOwner<CFBundleRef> MyOpenBundle(const std::string& dir) {
  const CFOwner<CFStringRef> path = MyCreateString(dir);
  // The final true marks the path as a directory, which a bundle is.
  const CFOwner<CFURLRef> url =
      MyAdopt(CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, true));
  return MyAdopt(CFBundleCreate(nullptr, url.get()));
}

}  // namespace

// Opens the bundle anew on each call; without one, the key itself is the text.
std::string MyBundleText(const std::string& bundleDir, const std::string& key) {
  const CFOwner<CFBundleRef> bundle = MyOpenBundle(bundleDir);
  if (bundle == nullptr) return key;
  const CFOwner<CFStringRef> keyString = MyCreateString(key);
  // The key is passed twice: first to look up, then as the default for a key that the table lacks.
  const CFOwner<CFStringRef> text = MyAdopt(CFBundleCopyLocalizedString(
      bundle.get(), keyString.get(), keyString.get(), PfConstantString(kStringsTable)));
  const std::string shown = MyUTF8FromCFString(text.get());
  return shown.empty() ? key : shown;
}

std::string MyBundleLanguage(const std::string& bundleDir) {
  const CFOwner<CFBundleRef> bundle = MyOpenBundle(bundleDir);
  if (bundle == nullptr) return kDevelopmentLanguage;
  const CFOwner<CFArrayRef> available = MyAdopt(CFBundleCopyBundleLocalizations(bundle.get()));
  // Matches the bundle's localisations against the user's languages, best first: with en and de on
  // offer and a user who prefers de, entry 0 is de.
  const CFOwner<CFArrayRef> preferred =
      MyAdopt(CFBundleCopyPreferredLocalizationsFromArray(available.get()));
  // The count is checked first because index 0 is out of range in an empty array. The entry is
  // borrowed from the array, so it isn't adopted.
  const std::string language = CFArrayGetCount(preferred.get()) > 0
                                   ? MyUTF8FromCFString(static_cast<CFStringRef>(
                                         CFArrayGetValueAtIndex(preferred.get(), 0)))
                                   : "";
  return language.empty() ? kDevelopmentLanguage : language;
}
