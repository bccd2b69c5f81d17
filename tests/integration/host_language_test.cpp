// The pane in the user's language: the bundle's texts and the PPD's translations follow the
// locale the host runs in, on both ways to the PPD, and a table that lacks a text falls back.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_runner.h"
#include "platform/Platform.h"

using nlohmann::json;

namespace {

// The locale variables of a run; every other one is cleared, so the test's own don't count.
std::vector<std::string> Locale(const std::string& language, const std::string& lang) {
  return {"LANGUAGE=" + language, "LC_ALL=", "LC_MESSAGES=", "LANG=" + lang};
}

std::map<std::string, json> ControlsByName(const json& report) {
  std::map<std::string, json> byName;
  for (const json& control : report["controls"]) byName[control["name"]] = control;
  return byName;
}

std::map<std::string, std::string> SummaryByRow(const json& report) {
  std::map<std::string, std::string> rows;
  int index = 0;
  for (const json& row : report["summary"]["rows"]) {
    rows["title" + std::to_string(++index)] = row["title"];
    rows["value" + std::to_string(index)] = row["value"];
  }
  return rows;
}

}  // namespace

TEST(HostLanguage, PaneAndSummary_InTheLanguageOfTheLocale) {
  const struct {
    const char* language;  // LANGUAGE
    const char* lang;      // LANG
    const char* systemVersion;
    const char* shownIn;
    const char* title;
    const char* econoMode;      // the check box's label
    const char* edgeTypeItems;  // the popup's items, from the PPD
    const char* edgeHeading;    // summary row 6
    const char* edgeStrength;   // summary row 11: title and value
    const char* econoValue;     // summary row 10's value, the PPD's text of the choice
  } rows[] = {
      {"", "de_DE.UTF-8", "0x1040", "de", "Farboptionen", "Sparmodus", "Aus Dünn Dick",
       "Kantenverstärkung", "Kantenstärke: Aus", "Ein"},
      // The pane opens the PPD itself on this system version: translated all the same.
      {"", "de_AT.UTF-8", "0x102F", "de", "Farboptionen", "Sparmodus", "Aus Dünn Dick",
       "Kantenverstärkung", "Kantenstärke: Aus", "Ein"},
      {"", "ja_JP.UTF-8", "0x1040", "ja", "カラーオプション", "エコノミーモード", "オフ 細い 太い",
       "エッジ強調", "エッジの強さ: オフ", "オン"},
      // LANGUAGE chooses the bundle's texts; CUPS takes the PPD's language from the locale
      // alone, as GTK's own tabs show it.
      {"fr:de", "en_US.UTF-8", "0x1040", "de", "Farboptionen", "Sparmodus", "Off Thin Thick",
       "Kantenverstärkung", "Kantenstärke: Off", "On"},
      {"de", "C", "0x1040", "en", "Color Options", "Economy Mode", "Off Thin Thick",
       "Edge Enhancement", "Edge Strength: Off", "On"},
      {"", "fr_FR.UTF-8", "0x1040", "en", "Color Options", "Economy Mode", "Off Thin Thick",
       "Edge Enhancement", "Edge Strength: Off", "On"},
      {"", "C", "0x102F", "en", "Color Options", "Economy Mode", "Off Thin Thick",
       "Edge Enhancement", "Edge Strength: Off", "On"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.language) + " " + row.lang + " " + row.systemVersion);
    const json report =
        RunHostJson({"--ppd", SamplePPD("TarsenHolmvikZ551.ppd"), "--system-version",
                     row.systemVersion},
                    Locale(row.language, row.lang));
    EXPECT_EQ(report["language"], row.shownIn);
    std::map<std::string, json> controls = ControlsByName(report);
    EXPECT_EQ(controls["EconoModeCheckBox"]["title"], row.econoMode);
    std::string items;
    for (const json& item : controls["EdgeTypePopup"]["items"])
      items += (items.empty() ? "" : " ") + item.get<std::string>();
    EXPECT_EQ(items, row.edgeTypeItems);
    std::map<std::string, std::string> summary = SummaryByRow(report);
    EXPECT_EQ(summary["title6"], row.edgeHeading);
    EXPECT_EQ(summary["title11"] + ": " + summary["value11"], row.edgeStrength);
    EXPECT_EQ(summary["value10"], row.econoValue);

    const HostRun text = RunHost({"--ppd", SamplePPD("TarsenHolmvikZ551.ppd"), "--system-version",
                                  row.systemVersion},
                                 Locale(row.language, row.lang));
    EXPECT_EQ(text.out.rfind(std::string(row.title) + "\n", 0), 0u) << text.out;
    EXPECT_NE(text.out.find(std::string("\nLanguage: ") + row.shownIn + "\n"), std::string::npos)
        << text.out;
  }
}

TEST(HostLanguage, TitleUnderline_AsWideAsTheTitleOnATerminal) {
  const HostRun run = RunHost({}, Locale("", "ja_JP.UTF-8"));
  // Eight characters of two columns each.
  EXPECT_EQ(run.out.rfind("カラーオプション\n" + std::string(16, '=') + "\n", 0), 0u) << run.out;
}

TEST(HostLanguage, GermanTableWithoutATranslation_FallsBackToTheDefinitionAndTheKey) {
  // A copy of the bundle whose German table lacks the economy mode's label and summary title.
  const std::string bundle = ::testing::TempDir() + "colorpane_" + std::to_string(getpid()) +
                             "_german_incomplete.plugin";
  vCopyBundleWithStrings(bundle, "de",
                         {{"Color Options", "Farboptionen"},
                          {"Brightness:", "Helligkeit:"},
                          {"Brightness", "Helligkeit"}});
  const json report = RunHostJson({"--bundle", bundle, "--ppd", SamplePPD("TarsenHolmvikZ551.ppd")},
                                  Locale("", "de_DE.UTF-8"));
  std::filesystem::remove_all(bundle);
  EXPECT_EQ(report["language"], "de");
  std::map<std::string, json> controls = ControlsByName(report);
  EXPECT_EQ(controls["BrightnessPopup"]["title"], "Helligkeit:");
  // The window definition's title, not the English table's text nor the key "EconoMode".
  EXPECT_EQ(controls["EconoModeCheckBox"]["title"], "Economy Mode");
  std::map<std::string, std::string> summary = SummaryByRow(report);
  EXPECT_EQ(summary["title1"], "Helligkeit");
  // A summary title without a translation is its key.
  EXPECT_EQ(summary["title10"], "EconoMode");
  EXPECT_EQ(summary["title11"], "EdgeStrength");
  EXPECT_EQ(summary["value10"], "Ein") << "the PPD's German stays";
}

// Every table of the built bundle holds every text of the English one, each as a translation
// that a format of the dialog can take: a forgotten text would show English (or its key) in the
// middle of German, a lost %s would drop the printer's name.
TEST(HostLanguage, StringsTables_TranslateEveryTextWithTheSameFormat) {
  const auto read = [](const std::string& lproj, const char* table) {
    std::map<std::string, std::string> texts;
    const std::string path =
        std::string(QV_BUNDLE_DIR) + "/Contents/Resources/" + lproj + ".lproj/" + table + ".strings";
    CFDataRef data = PfDataCreateWithContentsOfFile(path.c_str());
    if (data == nullptr) return texts;
    CFPropertyListRef plist =
        PfPropertyListCreateFromResourceData(data, kCFPropertyListImmutable, nullptr);
    CFRelease(data);
    if (plist == nullptr || CFGetTypeID(plist) != CFDictionaryGetTypeID()) return texts;
    const auto dict = static_cast<CFDictionaryRef>(plist);
    std::vector<const void*> keys(CFDictionaryGetCount(dict)), values(keys.size());
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      char key[512] = "", value[512] = "";
      CFStringGetCString(static_cast<CFStringRef>(keys[i]), key, sizeof key, kCFStringEncodingUTF8);
      CFStringGetCString(static_cast<CFStringRef>(values[i]), value, sizeof value,
                         kCFStringEncodingUTF8);
      texts[key] = value;
    }
    CFRelease(plist);
    return texts;
  };
  const auto formats = [](const std::string& text) {
    std::string found;
    for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 2))
      found += text.substr(at, 2);
    return found;
  };
  const std::map<std::string, std::string> english = read("en", "Localizable");
  ASSERT_FALSE(english.empty());
  for (const char* lproj : {"de", "ja"}) {
    SCOPED_TRACE(lproj);
    const std::map<std::string, std::string> translated = read(lproj, "Localizable");
    for (const auto& [key, text] : english) {
      const auto found = translated.find(key);
      ASSERT_NE(found, translated.end()) << "no translation of " << key;
      EXPECT_FALSE(found->second.empty()) << key;
      EXPECT_EQ(formats(found->second), formats(text)) << key;
    }
    EXPECT_EQ(translated.size(), english.size()) << "a text the English table lacks";
    // The window definition's table translates every text of the view that a person reads.
    const std::map<std::string, std::string> view = read(lproj, "ProfileSettings");
    for (const char* text : {"File Name", "Profile Name:", "Location:", "Cancel", "Disk", "Card"})
      EXPECT_EQ(view.count(text), 1u) << text;
  }
}

// CUPS finds a PPD's translations under the locale's language and country, its two letters, and
// for Norwegian Bokmal and Hong Kong Chinese under other names too: a PPD that translates under
// only one of those names is translated all the same, and one in another language is not. The
// older Japanese name, and Bokmal's name in a Norwegian locale, CUPS drops as it reads the PPD.
TEST(HostLanguage, PPDTranslatedUnderAnyNameCUPSLooksFor) {
  const struct {
    const char* lang;    // LANG
    const char* prefix;  // the one name the PPD translates under
    bool translated;
  } rows[] = {
      {"de_CH.UTF-8", "de_CH", true}, {"pt_BR.UTF-8", "pt", true},  {"ja_JP.UTF-8", "jp", false},
      {"nb_NO.UTF-8", "no", true},    {"no_NO.UTF-8", "nb", false},  {"zh_HK.UTF-8", "zh_TW", true},
      {"de_DE.UTF-8", "fr", false},   {"C", "de", false},
  };
  std::string sample;
  {
    std::ifstream in(SamplePPD("TarsenHolmvikZ551.ppd"));
    for (std::string line; std::getline(in, line);) {
      // The sample's own translations are left out: each row's PPD has only its one.
      if (line.rfind("*de.", 0) == 0 || line.rfind("*ja.", 0) == 0) continue;
      sample += line + "\n";
    }
  }
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.lang) + " " + row.prefix);
    const std::string ppd = ::testing::TempDir() + "colorpane_" + std::to_string(getpid()) +
                            "_translated_" + row.prefix + ".ppd";
    std::ofstream(ppd) << sample << "*" << row.prefix << ".QVEdgeType Thin/Thin-" << row.prefix
                       << ": \"\"\n";
    const json report = RunHostJson({"--ppd", ppd}, Locale("", row.lang));
    std::filesystem::remove(ppd);
    const std::map<std::string, json> controls = ControlsByName(report);
    ASSERT_EQ(controls.count("EdgeTypePopup"), 1u);
    const json& items = controls.at("EdgeTypePopup")["items"];
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1], row.translated ? "Thin-" + std::string(row.prefix) : "Thin");
    EXPECT_EQ(items[0], "Off");
  }
}
