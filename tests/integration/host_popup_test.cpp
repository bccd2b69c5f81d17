// A bound option with more choices than a menu holds: the host reports the popup cut at the
// menu's 0xFFFF items, where its item loop used to wrap round and never end.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "host_runner.h"
#include "platform/Platform.h"

namespace {

constexpr int kChoices = 70000;

// CUPS grows an option's choice array by one element per choice it parses. Under
// AddressSanitizer every such reallocation maps and copies the whole array, so opening a PPD with
// 65,536 choices takes minutes there, past the suite's time-out; the plain suite runs the test.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kParseIsQuadratic = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kParseIsQuadratic = true;
#else
constexpr bool kParseIsQuadratic = false;
#endif
#else
constexpr bool kParseIsQuadratic = false;
#endif

// The Z551 sample with kChoices more brightness choices B0, B1, ... after its own three, and
// the default given.
std::string LongBrightnessPPD(const std::string& defaultChoice) {
  std::ostringstream sample;
  sample << std::ifstream(SamplePPD("TarsenHolmvikZ551.ppd")).rdbuf();
  std::string text = sample.str();
  const std::string last =
      "*QVBrightness Lighter/Lighter: \"userdict /QVBrightness /Lighter put\"\n";
  std::string choices;
  for (int i = 0; i < kChoices; ++i) {
    const std::string n = std::to_string(i);
    choices += "*QVBrightness B" + n + "/Brightness " + n + ": \"\"\n";
  }
  text.insert(text.find(last) + last.size(), choices);
  const std::string defaultLine = "*DefaultQVBrightness: Normal";
  text.replace(text.find(defaultLine), defaultLine.size(),
               "*DefaultQVBrightness: " + defaultChoice);
  const std::string path = ::testing::TempDir() + "qv_long_popup_" + std::to_string(getpid()) +
                           "_" + defaultChoice + ".ppd";
  std::ofstream(path) << text;
  return path;
}

}  // namespace

TEST(HostLongPopup, MoreChoicesThanAMenuHolds_PopupCutAtItsCap) {
  if (kParseIsQuadratic) GTEST_SKIP() << "CUPS's parse of 70,000 choices under AddressSanitizer";
  struct Case {
    const char* defaultChoice;
    int value;             // the popup's item after the sync
    const char* ticketed;  // what the ticket then holds
  } cases[] = {
      {"B100", 104, "B100"},
      // A default past the cap is no item of the popup, so it stands at item 1 as for a default
      // that no choice carries.
      {"B69000", 1, "Darker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defaultChoice);
    const std::string ppd = LongBrightnessPPD(c.defaultChoice);
    const nlohmann::json report = RunHostJson({"--ppd", ppd});
    unlink(ppd.c_str());
    nlohmann::json popup;
    for (const nlohmann::json& control : report["controls"]) {
      if (control["name"] == "BrightnessPopup") popup = control;
    }
    ASSERT_TRUE(popup.is_object());
    ASSERT_EQ(popup["items"].size(), std::size_t(kPfMaxMenuItems));
    EXPECT_EQ(popup["items"][0], "Darker");
    EXPECT_EQ(popup["items"][3], "Brightness 0");
    EXPECT_EQ(popup["items"].back(), "Brightness " + std::to_string(kPfMaxMenuItems - 4));
    EXPECT_EQ(popup["max"], kPfMaxMenuItems);
    EXPECT_EQ(popup["value"], c.value);
    EXPECT_EQ(report["ticket"]["PPD"]["QVBrightness"], c.ticketed);
  }
}
