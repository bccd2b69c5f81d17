// The three editing states of the view's edit area.
#include <set>

#include "profile_settings_view.h"

namespace {

using view_test::Entry;
using view_test::ProfileSettingsView;

// The ten elements that vProfileSettingsEnableEditPart can switch on; 3, 5 and 16 are outside the
// edit part.
constexpr int kEditPart[] = {0, 1, 2, 4, 8, 9, 10, 13, 14, 15};
constexpr int kAllElements[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16};

void vDisableAll(const ProfileSettingsView& view) {
  for (int e : kAllElements) DisableControl(view.element(e));
}

// Reports just the elements in kAllElements, so a control that isn't listed there can change
// without failing a test.
std::set<int> EnabledElements(const ProfileSettingsView& view) {
  std::set<int> enabled;
  for (int e : kAllElements)
    if (IsControlEnabled(view.element(e))) enabled.insert(e);
  return enabled;
}

// Each case starts from controls that are off, so the resulting set shows what the call enabled.
TEST(EditingStates, EnableEditPart_LocksDeviceIdentityOnlyInMode2) {
  const std::set<int> all(std::begin(kEditPart), std::end(kEditPart));
  const std::set<int> locked = {0, 9, 10, 13, 15};
  // Mode 2 isn't enough by itself: the selected entry must also have InMenu 1 or 4. Then 1, 2, 4,
  // 8 and 14 stay off. With InMenu 6, or with no row selected, mode 2 enables the full set.
  const struct {
    SInt32 mode;
    SInt32 inMenu;
    bool select;
    std::set<int> enabled;
  } cases[] = {
      {2, 4, true, locked}, {2, 1, true, locked}, {2, 6, true, all},
      {0, 4, true, all},    {1, 4, true, all},    {2, 4, false, all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " InMenu " << c.inMenu);
    ProfileSettingsView view({Entry("DEV.ICC", "Device", c.inMenu)}, c.mode);
    if (c.select) {
      ASSERT_EQ(PfUserSelectBrowserRow(view.browser(), 1), noErr);
    }
    // Selecting a row switches some controls on by itself, so this has to come after the
    // selection.
    vDisableAll(view);
    vProfileSettingsEnableEditPart();
    EXPECT_EQ(EnabledElements(view), c.enabled);
  }
}

TEST(EditingStates, DisableParts_SwitchOffTheirControlsOnly) {
  ProfileSettingsView view({Entry("A.ICC", "Alpha", 6)});
  // Everything is on first, so whatever is still enabled afterwards is what the call left alone.
  for (int e : kAllElements) EnableControl(view.element(e));
  vProfileSettingsDisableEditPart();
  EXPECT_EQ(EnabledElements(view), (std::set<int>{3, 5, 16}));

  for (int e : kAllElements) EnableControl(view.element(e));
  vProfileSettingsDisableSelectionPart();
  EXPECT_EQ(EnabledElements(view), (std::set<int>{0, 1, 2, 4, 8, 9, 10, 13, 14, 15}));
}

TEST(EditingStates, DisabledFields_RefuseTheUser) {
  ProfileSettingsView view({Entry("A.ICC", "Alpha", 6)});
  vProfileSettingsDisableEditPart();
  EXPECT_EQ(PfUserFocusControl(view.fileField()), errControlDisabled);
  vProfileSettingsDisableSelectionPart();
  EXPECT_EQ(PfUserSelectBrowserRow(view.browser(), 1), errControlDisabled);
}

}  // namespace
