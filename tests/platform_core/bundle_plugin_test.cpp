// Bundles (identity, registry, resources, localised strings) and the plug-in service.
#include <string>
#include <thread>

#include "core_test_support.h"

namespace {

using Bundles = LiveObjectTest;
using PlugIns = LiveObjectTest;

constexpr char kSampleBundle[] = QV_FIXTURES_DIR "/bundles/Sample.bundle";

// Opens a bundle directory through its file URL.
CFBundleRef OpenBundle(const char* dir) {
  // The path and the URL are needed just for the call and are released before returning. The
  // caller owns the bundle and must release it; null comes back when the directory can't be opened
  // as a bundle.
  CFStringRef path = CFStringCreateWithCString(kCFAllocatorDefault, dir, kCFStringEncodingUTF8);
  CFURLRef url =
      CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, true);
  CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
  CFRelease(url);
  CFRelease(path);
  return bundle;
}

// Same steps as OpenBundle, but through CFPlugInCreate, which also makes the plug-in's factories
// findable by type. The caller owns one reference, and the factories stay on offer while the
// plug-in lives.
CFPlugInRef OpenPlugIn(const char* dir) {
  CFStringRef path = CFStringCreateWithCString(kCFAllocatorDefault, dir, kCFStringEncodingUTF8);
  CFURLRef url =
      CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, true);
  CFPlugInRef plugIn = CFPlugInCreate(kCFAllocatorDefault, url);
  CFRelease(url);
  CFRelease(path);
  return plugIn;
}

// The caller owns the result. Hex digits may be in either case, which the instance count test
// relies on.
CFUUIDRef MakeUUID(const char* text) {
  CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
  CFUUIDRef uuid = CFUUIDCreateFromString(kCFAllocatorDefault, s);
  CFRelease(s);
  return uuid;
}

TEST_F(Bundles, SameDirectory_SameObjectRegisteredWhileAlive) {
  CFBundleRef first = OpenBundle(kSampleBundle);
  ASSERT_NE(first, nullptr);
  // Another spelling of the same directory still names the same bundle.
  CFBundleRef second = OpenBundle(QV_FIXTURES_DIR "/bundles/../bundles/Sample.bundle/");
  EXPECT_EQ(first, second);
  // Both calls returned the same object, each with a reference of its own, so two releases are
  // due. The count of 2 also shows that the registry holds no reference itself.
  EXPECT_EQ(CFGetRetainCount(first), 2);
  // The lookup follows the Get rule: it hands out no reference, so its result is not released.
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("com.example.qv.sample")), first);
  EXPECT_EQ(Utf8(CFBundleGetIdentifier(first)), "com.example.qv.sample");
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(
                CFBundleGetValueForInfoDictionaryKey(first, CFSTR("CFBundleName")))),
            "Sample");
  CFRelease(second);
  // One reference is left, so the bundle is still registered. The next release is the last one and
  // must remove the entry as well.
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("com.example.qv.sample")), first);
  CFRelease(first);
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("com.example.qv.sample")), nullptr)
      << "a freed bundle must not stay findable";
}

TEST_F(Bundles, OpenedAndReleasedOnTwoThreadsAtOnce_NeverHandsOutAFreedBundle) {
  // The registry finds a bundle that one thread is releasing while another opens the same
  // directory: the opener either gets it alive or a new one, never one about to be freed (which
  // the sanitizer suite reports as a use after free).
  auto openAndRelease = [] {
    // Many rounds make it likely that one thread drops the last reference just as the other looks
    // the directory up. Every round that opens must also release, or the bundle would stay alive
    // and the race would no longer occur.
    for (int k = 0; k < 300; ++k) {
      CFBundleRef bundle = OpenBundle(kSampleBundle);
      // In a lambda ASSERT_NE returns from the lambda alone, so a failure ends that thread's loop
      // and the join below still runs.
      ASSERT_NE(bundle, nullptr);
      EXPECT_EQ(Utf8(CFBundleGetIdentifier(bundle)), "com.example.qv.sample");
      CFRelease(bundle);
    }
  };
  std::thread other(openAndRelease);
  openAndRelease();
  other.join();
}

TEST_F(Bundles, MissingOrUnreadableInfo_CreateReturnsNull) {
  EXPECT_EQ(OpenBundle(QV_FIXTURES_DIR "/bundles/NoSuch.bundle"), nullptr);
  // This directory exists but holds no bundle information, so it is refused just like a missing
  // one. All results here are null, which leaves nothing to release.
  EXPECT_EQ(OpenBundle(QV_FIXTURES_DIR "/bundles/Sample.bundle/Contents/Resources"), nullptr);
  EXPECT_EQ(CFBundleCreate(kCFAllocatorDefault, nullptr), nullptr);
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(nullptr), nullptr);
}

TEST_F(Bundles, ResourceURL_OnlyForExistingFilesInsideTheBundle) {
  CFBundleRef bundle = OpenBundle(kSampleBundle);
  ASSERT_NE(bundle, nullptr);
  CFURLRef found = CFBundleCopyResourceURL(bundle, CFSTR("readme"), CFSTR("txt"), nullptr);
  ASSERT_NE(found, nullptr);
  // The Copy function hands over the path string, so Utf8Consumed releases it. Only the end of the
  // path is compared, because its start depends on where the fixtures lie.
  const std::string path = Utf8Consumed(CFURLCopyFileSystemPath(found, kCFURLPOSIXPathStyle));
  EXPECT_TRUE(path.ends_with("/Sample.bundle/Contents/Resources/readme.txt")) << path;
  CFRelease(found);
  CFURLRef inSubDir =
      CFBundleCopyResourceURL(bundle, CFSTR("Menus"), CFSTR("strings"), CFSTR("en.lproj"));
  EXPECT_NE(inSubDir, nullptr);
  CFRelease(inSubDir);
  EXPECT_EQ(CFBundleCopyResourceURL(bundle, CFSTR("absent"), CFSTR("txt"), nullptr), nullptr);
  // From Contents/Resources this name would lead up to Contents, where a bundle of this layout
  // keeps its Info.plist. Null therefore means that a name can't step out of the resource folder,
  // not that the file is absent.
  EXPECT_EQ(CFBundleCopyResourceURL(bundle, CFSTR("../Info"), CFSTR("plist"), nullptr), nullptr);
  CFRelease(bundle);
}

TEST_F(Bundles, LocalizedString_LanguageFromLocaleWithFallbacks) {
  // A null variable is unset for the row. The expected text follows one order: the key's
  // translation in the chosen language, then the value if it isn't empty, then the key itself. A
  // null table means the default one.
  const struct {
    const char* name;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    CFStringRef key;
    CFStringRef value;
    CFStringRef table;
    const char* expected;
  } rows[] = {
      {"German from LANG", nullptr, nullptr, "de_DE.UTF-8", CFSTR("Color Options"), nullptr,
       nullptr, "Farboptionen"},
      {"LANG without territory", nullptr, nullptr, "de", CFSTR("Color Options"), nullptr, nullptr,
       "Farboptionen"},
      {"LC_ALL wins over LANG", "en_GB.UTF-8", nullptr, "de_DE", CFSTR("Color Options"), nullptr,
       nullptr, "Color Options"},
      {"LC_MESSAGES wins over LANG", nullptr, "de_AT", "en_US", CFSTR("Color Options"), nullptr,
       nullptr, "Farboptionen"},
      {"missing in German gives the key, not the English text", nullptr, nullptr, "de_DE",
       CFSTR("Only in English"), nullptr, nullptr, "Only in English"},
      {"language without lproj uses English", nullptr, nullptr, "fr_FR", CFSTR("Only in English"),
       nullptr, nullptr, "English only"},
      {"C locale is English", nullptr, nullptr, "C", CFSTR("Color Options"), nullptr, nullptr,
       "Color Options"},
      {"untranslated key gives the value", nullptr, nullptr, "de_DE", CFSTR("Unknown"),
       CFSTR("Fallback value"), nullptr, "Fallback value"},
      {"empty value gives the key", nullptr, nullptr, "de_DE", CFSTR("Unknown"), CFSTR(""), nullptr,
       "Unknown"},
      {"other table", nullptr, nullptr, "de_DE", CFSTR("Quit"), nullptr, CFSTR("Menus"),
       "Quit Now"},
      {"missing table gives the key", nullptr, nullptr, "de_DE", CFSTR("Quit"), nullptr,
       CFSTR("NoSuchTable"), "Quit"},
  };
  // LANGUAGE goes before LANG, so a setting from the developer's own environment would otherwise
  // decide the rows.
  ScopedEnv language("LANGUAGE", nullptr);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedEnv lcAll("LC_ALL", row.lcAll);
    ScopedEnv lcMessages("LC_MESSAGES", row.lcMessages);
    ScopedEnv lang("LANG", row.lang);
    // Opened after the variables are set and released at the end of the row, so strings loaded for
    // one language can't carry over into the next row.
    CFBundleRef bundle = OpenBundle(kSampleBundle);
    ASSERT_NE(bundle, nullptr);
    CFStringRef s = CFBundleCopyLocalizedString(bundle, row.key, row.value, row.table);
    EXPECT_EQ(Utf8(s), row.expected);
    // The result is owned by the caller even when it is just the key or the value given, so it is
    // released in every row.
    CFRelease(s);
    CFRelease(bundle);
  }
}

// The user's languages as gettext reads the environment, and the localisation each one picks
// from a bundle with German, English, Japanese and Brazilian Portuguese.
TEST_F(Bundles, PreferredLocalization_FollowsTheEnvironmentInGettextsOrder) {
  // Null means unset and "" means set but empty, which is not the same as C. An empty LC_ALL is
  // passed over and LC_MESSAGES decides, whereas LC_ALL=C ends the search and leaves no languages.
  const struct {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    // Codeset and modifier are dropped and the underscore becomes a hyphen: de_AT.UTF-8@euro gives
    // de-AT.
    const char* languages;  // CFLocaleCopyPreferredLanguages, joined by spaces
    // A region falls back to its plain language, de-AT to de, but not to another region: pt-PT
    // doesn't take pt_BR and ends at en.
    const char* localization;
  } rows[] = {
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", "de-DE", "de"},
      {nullptr, nullptr, nullptr, "de_AT.UTF-8@euro", "de-AT", "de"},
      {nullptr, nullptr, nullptr, "ja_JP.UTF-8", "ja-JP", "ja"},
      {nullptr, nullptr, nullptr, "pt_BR.UTF-8", "pt-BR", "pt_BR"},
      {nullptr, nullptr, nullptr, "pt_PT.UTF-8", "pt-PT", "en"},
      {nullptr, nullptr, nullptr, "fr_FR.UTF-8", "fr-FR", "en"},
      {nullptr, nullptr, nullptr, "C", "", "en"},
      {nullptr, nullptr, nullptr, "C.UTF-8", "", "en"},
      {nullptr, nullptr, nullptr, "POSIX", "", "en"},
      {nullptr, nullptr, nullptr, nullptr, "", "en"},
      {nullptr, "ja_JP.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "ja-JP", "ja"},
      {nullptr, "", "de_DE.UTF-8", "fr_FR.UTF-8", "de-DE", "de"},
      {nullptr, "C", nullptr, "de_DE.UTF-8", "", "en"},
      // LANGUAGE goes first, in its order, unless the locale is C.
      {"fr:ja:de", nullptr, nullptr, "de_DE.UTF-8", "fr ja de", "ja"},
      {"de", nullptr, nullptr, "en_US.UTF-8", "de", "de"},
      {"de", nullptr, nullptr, "C", "", "en"},
      {"de", "C.UTF-8", nullptr, "de_DE.UTF-8", "", "en"},
      {"de", nullptr, nullptr, nullptr, "", "en"},
      {"", nullptr, nullptr, "ja_JP.UTF-8", "ja-JP", "ja"},
      {"::", nullptr, nullptr, "ja_JP.UTF-8", "ja-JP", "ja"},
  };
  // English isn't first in the list, so the rows that expect en show that the fallback is chosen
  // by language and not by position.
  const void* names[] = {CFSTR("de"), CFSTR("en"), CFSTR("ja"), CFSTR("pt_BR")};
  CFArrayRef available = CFArrayCreate(kCFAllocatorDefault, names, 4, &kCFTypeArrayCallBacks);
  for (const auto& row : rows) {
    // Unset variables are shown as "-", because building a std::string from a null pointer is
    // undefined.
    SCOPED_TRACE(std::string(row.language ? row.language : "-") + " / " +
                 (row.lcAll ? row.lcAll : "-") + " / " + (row.lcMessages ? row.lcMessages : "-") +
                 " / " + (row.lang ? row.lang : "-"));
    ScopedEnv language("LANGUAGE", row.language);
    ScopedEnv lcAll("LC_ALL", row.lcAll);
    ScopedEnv lcMessages("LC_MESSAGES", row.lcMessages);
    ScopedEnv lang("LANG", row.lang);
    // Read while the row's variables are in force; the ScopedEnv objects restore the old ones when
    // the iteration ends.
    CFArrayRef languages = CFLocaleCopyPreferredLanguages();
    // For "fr:ja:de" this becomes "fr ja de". The bundle has no French, so the second language,
    // ja, is the one picked below.
    std::string joined;
    for (CFIndex i = 0; i < CFArrayGetCount(languages); ++i) {
      joined += (i == 0 ? "" : " ") +
                Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(languages, i)));
    }
    EXPECT_EQ(joined, row.languages);
    CFRelease(languages);
    CFArrayRef preferred = CFBundleCopyPreferredLocalizationsFromArray(available);
    // One localisation comes back even when no language is preferred, so reading index 0 is valid
    // in each row.
    ASSERT_EQ(CFArrayGetCount(preferred), 1);
    EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(preferred, 0))),
              row.localization);
    CFRelease(preferred);
  }
  CFRelease(available);
}

TEST_F(Bundles, BundleLocalizations_AreItsLprojFolders) {
  CFBundleRef bundle = OpenBundle(kSampleBundle);
  ASSERT_NE(bundle, nullptr);
  CFArrayRef localizations = CFBundleCopyBundleLocalizations(bundle);
  // Positions are compared as well, de before en, so the result has to come in a fixed order.
  // These two folders are also why a French locale gets English text from this bundle.
  ASSERT_EQ(CFArrayGetCount(localizations), 2);
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(localizations, 0))), "de");
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(localizations, 1))), "en");
  CFRelease(localizations);
  CFRelease(bundle);
}

TEST_F(Bundles, LocalizedString_IsOwnedByTheCaller) {
  ScopedEnv lang("LANG", "de_DE.UTF-8");
  CFBundleRef bundle = OpenBundle(kSampleBundle);
  // A mutable value exposes a result that is merely the same object retained: after the append it
  // would read "Editable changed".
  CFMutableStringRef value = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, CFSTR("Editable"));
  CFStringRef s = CFBundleCopyLocalizedString(bundle, CFSTR("Unknown"), value, nullptr);
  CFStringAppend(value, CFSTR(" changed"));
  EXPECT_EQ(Utf8(s), "Editable") << "the result must not follow later changes of the value";
  CFRelease(s);
  CFRelease(value);
  // Releasing twice what it returned would free the bundle's own table entry.
  CFStringRef t1 = CFBundleCopyLocalizedString(bundle, CFSTR("Color Options"), nullptr, nullptr);
  CFRelease(t1);
  // A second lookup after the first result is released must still find the translation, which
  // needs each call to hand out a reference of its own.
  CFStringRef t2 = CFBundleCopyLocalizedString(bundle, CFSTR("Color Options"), nullptr, nullptr);
  EXPECT_EQ(Utf8(t2), "Farboptionen");
  CFRelease(t2);
  // Without a bundle not even the key comes back, so there is nothing to release.
  EXPECT_EQ(CFBundleCopyLocalizedString(nullptr, CFSTR("k"), nullptr, nullptr), nullptr);
  CFRelease(bundle);
}

TEST_F(Bundles, SampleWithoutExecutable_LoadFails) {
  CFBundleRef bundle = OpenBundle(kSampleBundle);
  // The bundle opens without an executable, and the failure shows up at loading. It must leave the
  // bundle marked as not loaded, and a function lookup then gives null rather than a bad address.
  EXPECT_FALSE(CFBundleLoadExecutable(bundle));
  EXPECT_FALSE(CFBundleIsExecutableLoaded(bundle));
  EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, CFSTR("anything")), nullptr);
  CFRelease(bundle);
}

TEST_F(PlugIns, FactoryFoundByTypeAndInstanceCreated) {
  CFPlugInRef plugIn = OpenPlugIn(QV_TEST_PLUGIN_DIR);
  ASSERT_NE(plugIn, nullptr);
  // The plug-in and its bundle are one object, which is why plugIn can be passed to
  // CFBundleIsExecutableLoaded below and is released just once.
  EXPECT_EQ(CFPlugInGetBundle(plugIn), plugIn);
  CFUUIDRef type = MakeUUID(QV_TEST_PLUGIN_TYPE_UUID);
  CFUUIDRef expectedFactory = MakeUUID(QV_TEST_PLUGIN_FACTORY_UUID);

  CFArrayRef factories = CFPlugInFindFactoriesForPlugInType(type);
  ASSERT_EQ(CFArrayGetCount(factories), 1) << "the type is listed in lower case";
  // Borrowed from the array, so it is valid while factories lives. That is why factories is
  // released at the end, after the last use of factory.
  CFUUIDRef factory = static_cast<CFUUIDRef>(CFArrayGetValueAtIndex(factories, 0));
  // Compared by value, since the registered UUID and the one made here may be different objects.
  EXPECT_TRUE(CFEqual(factory, expectedFactory));

  void* raw = CFPlugInInstanceCreate(kCFAllocatorDefault, factory, type);
  ASSERT_NE(raw, nullptr);
  EXPECT_TRUE(CFBundleIsExecutableLoaded(plugIn));
  // Creating the instance must also count it for its factory; the last Release below has to take
  // the count back to 0.
  EXPECT_EQ(PfPlugInInstanceCountForFactory(expectedFactory), 1);
  // An instance starts with a pointer to its function table, so the raw pointer is a pointer to a
  // table pointer and is passed back as the first argument of each call.
  IUnknownVTbl** instance = static_cast<IUnknownVTbl**>(raw);
  void* asUnknown = nullptr;
  // A successful QueryInterface adds a reference, so the instance now has two. The two Release
  // calls return 1 and then 0, and the second one destroys it.
  EXPECT_EQ((*instance)->QueryInterface(instance, CFUUIDGetUUIDBytes(IUnknownUUID), &asUnknown),
            S_OK);
  EXPECT_EQ(asUnknown, raw);
  EXPECT_EQ((*instance)->Release(instance), 1u);
  EXPECT_EQ((*instance)->Release(instance), 0u);
  EXPECT_EQ(PfPlugInInstanceCountForFactory(expectedFactory), 0);

  // A type the factory doesn't serve gives no instance.
  CFUUIDRef otherType = MakeUUID("11111111-2222-3333-4444-555555555555");
  EXPECT_EQ(CFPlugInInstanceCreate(kCFAllocatorDefault, factory, otherType), nullptr);
  // No match gives an empty array rather than null, and the caller owns it all the same.
  CFArrayRef none = CFPlugInFindFactoriesForPlugInType(otherType);
  EXPECT_EQ(CFArrayGetCount(none), 0);
  EXPECT_EQ(CFPlugInInstanceCreate(kCFAllocatorDefault, otherType, type), nullptr)
      << "an unknown factory";

  // These are the objects this test owns. The borrowed factory is not among them, as releasing it
  // too would free it twice.
  for (CFTypeRef o : {CFTypeRef(none), CFTypeRef(otherType), CFTypeRef(factories),
                      CFTypeRef(expectedFactory), CFTypeRef(type)})
    CFRelease(o);
  CFRelease(plugIn);
}

TEST_F(PlugIns, ReleasedPlugIn_NoLongerOffersItsFactories) {
  CFUUIDRef type = MakeUUID(QV_TEST_PLUGIN_TYPE_UUID);
  CFPlugInRef plugIn = OpenPlugIn(QV_TEST_PLUGIN_DIR);
  ASSERT_NE(plugIn, nullptr);
  CFRelease(plugIn);
  // No instance was created, so the release above dropped the last reference. The factories must
  // go with the plug-in, or the search would offer one whose bundle is gone.
  CFArrayRef factories = CFPlugInFindFactoriesForPlugInType(type);
  EXPECT_EQ(CFArrayGetCount(factories), 0);
  CFRelease(factories);
  CFRelease(type);
}

TEST_F(PlugIns, InstanceCounts_ByUUIDValueAndNeverNegative) {
  CFUUIDRef a = MakeUUID("0F1E2D3C-4B5A-4697-8877-AAAAAAAAAAAA");
  CFUUIDRef sameValue = MakeUUID("0f1e2d3c-4b5a-4697-8877-aaaaaaaaaaaa");
  // Removing at 0 must stay at 0. If it went to -1, the two additions below would end at 1 instead
  // of 2.
  CFPlugInRemoveInstanceForFactory(a);
  EXPECT_EQ(PfPlugInInstanceCountForFactory(a), 0);
  CFPlugInAddInstanceForFactory(a);
  CFRelease(a);  // the count is kept by value, not by the object
  // Same UUID in lower case, made separately from the released one. It raises the count from 1 to
  // 2, which works only if the entry neither depends on the object nor on the spelling.
  CFPlugInAddInstanceForFactory(sameValue);
  EXPECT_EQ(PfPlugInInstanceCountForFactory(sameValue), 2);
  CFPlugInRemoveInstanceForFactory(sameValue);
  CFPlugInRemoveInstanceForFactory(sameValue);
  EXPECT_EQ(PfPlugInInstanceCountForFactory(sameValue), 0);
  // A null factory simply counts as having no instances.
  EXPECT_EQ(PfPlugInInstanceCountForFactory(nullptr), 0);
  CFRelease(sameValue);
}

TEST_F(PlugIns, InstanceOutlivingItsPlugIn_KeepsItsCodeLoaded) {
  CFPlugInRef plugIn = OpenPlugIn(QV_TEST_PLUGIN_DIR);
  ASSERT_NE(plugIn, nullptr);
  CFUUIDRef type = MakeUUID(QV_TEST_PLUGIN_TYPE_UUID);
  CFUUIDRef factory = MakeUUID(QV_TEST_PLUGIN_FACTORY_UUID);
  void* raw = CFPlugInInstanceCreate(kCFAllocatorDefault, factory, type);
  ASSERT_NE(raw, nullptr);
  // This drops the test's own reference to the plug-in while the instance is still in use.
  CFRelease(plugIn);
  // Had the library been unloaded with the bundle, this call would jump into unmapped code.
  IUnknownVTbl** instance = static_cast<IUnknownVTbl**>(raw);
  // No QueryInterface was made here, so the creation reference is the sole one and a single
  // Release reaches 0.
  EXPECT_EQ((*instance)->Release(instance), 0u);
  // The count is still kept after the plug-in's release. It is asked for through a UUID made by
  // the test, which doesn't depend on the plug-in's lifetime.
  EXPECT_EQ(PfPlugInInstanceCountForFactory(factory), 0);
  CFRelease(factory);
  CFRelease(type);
}

}  // namespace
