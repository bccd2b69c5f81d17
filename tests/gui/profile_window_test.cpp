// The profile settings window under a private X server, over a window of its own, with real
// keys through xdotool: a dialog centred over its parent, Tab through every control, Escape and
// Enter, the selection keys in both fields under the fields' rules, the reasons shown, and OK
// keeping the list in a profile store of a home of the test's own (nss_wrapper).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gui/profile_window.h"
#include "gui_environment.h"

// What the other GUI suites take from LSAN_OPTIONS, which this suite's environment can't carry.
extern "C" const char* __lsan_default_options() {
  return "suppressions=" QV_SOURCE_DIR "/tests/gui/lsan.supp";
}

namespace {

namespace fs = std::filesystem;

// A home of this process's own, named by the password database through nss_wrapper (preloaded
// by the suite's environment) before anything asks for it.
std::string& Home() {
  static std::string home;
  return home;
}

const bool kHomeMade = [] {
  char pattern[] = "/tmp/qv_profile_window_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  Home() = pattern;
  fs::create_directories(Home() + "/Library/Preferences");
  std::ofstream(Home() + "/passwd") << "self:x:" << getuid() << ":" << getgid()
                                    << ":self:" << Home() << ":/bin/sh\n";
  std::ofstream(Home() + "/group") << "self:x:" << getgid() << ":\n";
  setenv("NSS_WRAPPER_PASSWD", (Home() + "/passwd").c_str(), 1);
  setenv("NSS_WRAPPER_GROUP", (Home() + "/group").c_str(), 1);
  setenv("NSS_WRAPPER_DISABLE_DEEPBIND", "1", 1);
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(Home(), ignored);
  });
  return true;
}();

std::string StorePath() {
  return Home() + "/Library/Preferences/" QV_PROFILE_STORE_IDENTIFIER ".profile.plist";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Entry {
  int inMenu;
  const char* fileName;
  const char* profileName;
  int location;
};

// A store whose RGB category holds the entries, with a key that no reader uses.
std::string StoreXml(const std::vector<Entry>& entries) {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
       "<key>PlistVersion</key><string>1.0</string>\n";
  for (const char* category : {"RGB", "SIM", "DST"}) {
    const bool rgb = std::string(category) == "RGB";
    x << "<key>" << category << "</key><dict>\n";
    auto field = [&](const char* key, auto value) {
      x << "<key>" << key << "</key><dict>";
      for (std::size_t i = 0; rgb && i < entries.size(); ++i) {
        char slot[24];
        std::snprintf(slot, sizeof slot, "%04zu", i);
        x << "<key>" << key << slot << "</key>" << value(entries[i]);
      }
      x << "</dict>\n";
    };
    auto integer = [](int v) { return "<integer>" + std::to_string(v) + "</integer>"; };
    auto text = [](const char* s) { return std::string("<string>") + s + "</string>"; };
    field("IndexOnDevice", [&](const Entry&) { return integer(501); });
    field("InMenu", [&](const Entry& e) { return integer(e.inMenu); });
    field("ProfileClass", [&](const Entry&) { return integer(1); });
    field("FileName", [&](const Entry& e) { return text(e.fileName); });
    field("ProfileName", [&](const Entry& e) { return text(e.profileName); });
    field("Location", [&](const Entry& e) { return integer(e.location); });
    x << "<key>iNum</key>" << integer(rgb ? int(entries.size()) : 0) << "\n</dict>\n";
  }
  x << "</dict>\n</plist>\n";
  return x.str();
}

const std::vector<Entry> kEntries = {
    {6, "OFFVIVID.ICC", "Office Vivid", 4},
    {5, "PHOTOSRG.ICC", "Photo sRGB", 4},
    {4, "DEVICE1.ICC", "On the printer", 5},
};

class ProfileWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kHomeMade);
    std::ofstream(StorePath()) << StoreXml(kEntries);
    parent_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(parent_), 900, 700);
    gtk_window_move(GTK_WINDOW(parent_), 150, 100);
    gtk_widget_show(parent_);
    ASSERT_TRUE(guitest::RunUntil([&] { return gtk_widget_get_mapped(parent_); }));
    Open();
  }
  void TearDown() override {
    window_.vClose();
    gtk_widget_destroy(parent_);
    guitest::Flush();
  }

  void Open() {
    std::string error;
    ASSERT_TRUE(window_.bOpen(QV_BUNDLE_DIR, GTK_WINDOW(parent_), &error)) << error;
    ASSERT_TRUE(guitest::RunUntil([&] { return gtk_widget_get_mapped(window_.window()); }));
    ASSERT_TRUE(guitest::bXFocusWindow(window_.window()));
    ASSERT_TRUE(guitest::RunUntil(
        [&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(window_.window())); }));
  }
  void Reopen() {
    ASSERT_TRUE(guitest::RunUntil([&] { return !window_.bIsOpen(); }));
    Open();
  }

  ControlRef Element(int element) const { return window_.view()->element(element); }
  GtkWidget* Widget(int element) const { return window_.widgets()->WidgetOf(Element(element)); }
  GtkWidget* Focus() const { return gtk_window_get_focus(GTK_WINDOW(window_.window())); }
  bool bFocusIn(GtkWidget* widget) const {
    GtkWidget* focus = Focus();
    return focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget));
  }
  void SelectRow(int row) {
    GtkTreeView* tree = GTK_TREE_VIEW(Widget(kPSProfileListBrowser));
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(tree), path);
    gtk_tree_path_free(path);
    guitest::Flush();
  }
  std::string Text(int element) const {
    return gtk_entry_get_text(GTK_ENTRY(Widget(element)));
  }
  // The field's text in the toolkit, the only state: the entry must show the same.
  std::string ModelText(int element) const {
    CFStringRef text = nullptr;
    GetControlData(Element(element), 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr);
    char buffer[256] = "";
    if (text != nullptr) {
      CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
      CFRelease(text);
    }
    return buffer;
  }
  // The reason beside the field, none when it shows no icon's tooltip.
  std::optional<std::string> Reason(int element) const {
    gchar* text =
        gtk_entry_get_icon_tooltip_text(GTK_ENTRY(Widget(element)), GTK_ENTRY_ICON_SECONDARY);
    if (text == nullptr) return std::nullopt;
    std::string reason = text;
    g_free(text);
    return reason;
  }
  void FocusField(int element) {
    ASSERT_TRUE(guitest::bXClick(Widget(element)));
    ASSERT_TRUE(guitest::RunUntil([&] { return gtk_widget_has_focus(Widget(element)); }));
  }
  // Keys, then GTK runs until the entry shows the toolkit's text and the text is expected.
  void Keys(int element, const std::vector<std::string>& keys, const std::string& expected) {
    ASSERT_TRUE(guitest::bXKeys(keys));
    EXPECT_TRUE(guitest::RunUntil([&] {
      return ModelText(element) == expected && Text(element) == expected;
    })) << "model '" << ModelText(element) << "' entry '" << Text(element) << "'";
  }

  GtkWidget* parent_ = nullptr;
  ProfileWindow window_;
};

TEST_F(ProfileWindowTest, Dialog_CentredOverItsParentWithMnemonicsAndNamedParts) {
  GtkWidget* dialog = window_.window();
  ASSERT_TRUE(GTK_IS_DIALOG(dialog));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(parent_));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(dialog)), ATK_ROLE_DIALOG);
  // Centred over the parent, whatever the screen: the two centres meet within a few pixels.
  int px = 0, py = 0, pw = 0, ph = 0, x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(GTK_WINDOW(parent_), &px, &py);
  gtk_window_get_size(GTK_WINDOW(parent_), &pw, &ph);
  ASSERT_TRUE(guitest::RunUntil([&] {
    gtk_window_get_position(GTK_WINDOW(dialog), &x, &y);
    gtk_window_get_size(GTK_WINDOW(dialog), &w, &h);
    return std::abs((x + w / 2) - (px + pw / 2)) <= 8 && std::abs((y + h / 2) - (py + ph / 2)) <= 8;
  })) << "dialog at " << x << "," << y << " " << w << "x" << h << ", parent at " << px << ","
      << py << " " << pw << "x" << ph;

  // Every mnemonic is its own; each names a control the window shows.
  std::set<guint> keys;
  for (GtkWidget* label : guitest::FindAll(dialog, GTK_TYPE_LABEL)) {
    const guint key = gtk_label_get_mnemonic_keyval(GTK_LABEL(label));
    if (key == GDK_KEY_VoidSymbol) continue;
    EXPECT_TRUE(keys.insert(gdk_keyval_to_lower(key)).second)
        << gtk_label_get_label(GTK_LABEL(label));
  }
  EXPECT_EQ(keys.size(), 8u);
  EXPECT_EQ(gtk_label_get_mnemonic_widget(GTK_LABEL(Widget(2))), Widget(kPSLocationControl));
  // The location popup is labelled by its label, and by no empty one.
  AtkRelationSet* relations =
      atk_object_ref_relation_set(gtk_widget_get_accessible(Widget(kPSLocationControl)));
  AtkRelation* labelled = atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABELLED_BY);
  ASSERT_NE(labelled, nullptr);
  GPtrArray* targets = atk_relation_get_target(labelled);
  ASSERT_GE(targets->len, 1u);
  for (guint k = 0; k < targets->len; ++k)
    EXPECT_STREQ(atk_object_get_name(ATK_OBJECT(g_ptr_array_index(targets, k))), "Location:");
  g_object_unref(relations);
  // The icon column has a name; Import and Browse are not shown.
  GtkTreeViewColumn* icons = gtk_tree_view_get_column(GTK_TREE_VIEW(Widget(kPSProfileListBrowser)), 0);
  EXPECT_STRNE(gtk_tree_view_column_get_title(icons), "");
  EXPECT_FALSE(gtk_widget_get_visible(Widget(kPSImportButton)));
  EXPECT_FALSE(gtk_widget_get_visible(Widget(kPSBrowseButton)));
}

// Real Tab and Shift+Tab: from the list through every control and round again, the two fields
// in turn, and back the same way; no key keeps the focus inside the fields.
TEST_F(ProfileWindowTest, RealTab_VisitsEveryControlInBothDirections) {
  SelectRow(1);  // a host entry: Edit and Delete are enabled
  gtk_widget_grab_focus(Widget(kPSProfileListBrowser));
  guitest::Flush();
  ASSERT_TRUE(gtk_widget_get_sensitive(Widget(kPSSelectedItemControl)))
      << IsControlEnabled(Element(kPSSelectedItemControl)) << " item "
      << window_.view()->custom()->editState.selectedItemID << " " << Text(kPSFileNameField);
  ASSERT_TRUE(gtk_widget_get_sensitive(Widget(kPSHostEntryControl)));
  const std::vector<int> order = {kPSAddButton,      kPSSelectedItemControl, kPSHostEntryControl,
                                  kPSProfileNameField, kPSFileNameField,     kPSLocationControl,
                                  kPSCancelButton,   kPSAcceptControl,       kPSProfileListBrowser};
  for (const int element : order) {
    SCOPED_TRACE(element);
    ASSERT_TRUE(guitest::bXKeys({"Tab"}));
    EXPECT_TRUE(guitest::RunUntil([&] { return bFocusIn(Widget(element)); }, 1000))
        << (Focus() ? G_OBJECT_TYPE_NAME(Focus()) : "none") << " "
        << (Focus() ? gtk_widget_get_name(Focus()) : "");
  }
  for (auto it = order.rbegin() + 1; it != order.rend(); ++it) {
    SCOPED_TRACE(*it);
    ASSERT_TRUE(guitest::bXKeys({"shift+Tab"}));
    EXPECT_TRUE(guitest::RunUntil([&] { return bFocusIn(Widget(*it)); }));
  }
}

// Escape cancels: nothing of the change is kept. Enter presses OK: the change is in the store,
// and the next window shows it; while OK is disabled Enter does nothing.
TEST_F(ProfileWindowTest, RealEscapeAndEnter_CancelAndPressOK) {
  const std::string before = ReadFile(StorePath());
  SelectRow(0);
  FocusField(kPSProfileNameField);
  Keys(kPSProfileNameField, {"End", "exclam"}, "Office Vivid!");
  ASSERT_TRUE(guitest::bXKeys({"Escape"}));
  ASSERT_TRUE(guitest::RunUntil([&] { return !window_.bIsOpen(); }));
  EXPECT_EQ(ReadFile(StorePath()), before);

  Open();
  SelectRow(0);
  EXPECT_EQ(Text(kPSProfileNameField), "Office Vivid");
  // A duplicate file name keeps OK off: Enter leaves the window open.
  FocusField(kPSFileNameField);
  Keys(kPSFileNameField, {"ctrl+a", "BackSpace"}, "");
  ASSERT_TRUE(guitest::bXType("PHOTOSRG.ICC"));
  ASSERT_TRUE(guitest::RunUntil([&] { return Text(kPSFileNameField) == "PHOTOSRG.ICC"; }));
  ASSERT_FALSE(gtk_widget_get_sensitive(Widget(kPSAcceptControl)));
  ASSERT_TRUE(guitest::bXKeys({"Return"}));
  guitest::RunUntil([] { return false; }, 300);
  EXPECT_TRUE(window_.bIsOpen());
  Keys(kPSFileNameField, {"BackSpace"}, "PHOTOSRG.IC");
  ASSERT_TRUE(gtk_widget_get_sensitive(Widget(kPSAcceptControl)));
  FocusField(kPSProfileNameField);
  Keys(kPSProfileNameField, {"End", "exclam"}, "Office Vivid!");
  ASSERT_TRUE(guitest::bXKeys({"KP_Enter"}));
  Reopen();
  SelectRow(0);
  EXPECT_EQ(Text(kPSProfileNameField), "Office Vivid!");
  EXPECT_EQ(Text(kPSFileNameField), "PHOTOSRG.IC");
  EXPECT_NE(ReadFile(StorePath()).find("<key>PlistVersion</key>"), std::string::npos);
}

// Home, End, Shift with the arrows, Home and End, Control+A and typing or deleting over the
// selection, in both fields, each change judged by the fields' rules; a refusal shows its
// reason beside the field until the next change.
TEST_F(ProfileWindowTest, RealSelectionKeys_BothFieldsUnderTheFieldRules) {
  SelectRow(1);
  struct Step {
    std::vector<std::string> keys;
    std::string text;
    const char* reason;  // beside the field after the keys; null: none
  };
  const struct {
    int field;
    std::vector<Step> steps;
  } cases[] = {
      {kPSProfileNameField,
       {{{"ctrl+a", "BackSpace"}, "", nullptr},
        {{"a", "b", "c", "d", "e", "f"}, "abcdef", nullptr},
        {{"Home", "shift+Right", "shift+Right", "X"}, "Xcdef", nullptr},
        {{"End", "shift+Left", "shift+Home", "Delete"}, "", nullptr},
        // A refused character, with its reason; the next change clears it.
        {{"a", "b", "backslash"}, "ab", "can't be used in a profile name"},
        {{"BackSpace"}, "a", nullptr},
        // A full field takes no more, but typing over a selection in it does.
        {{"ctrl+a", "BackSpace", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "1", "2", "3",
          "4", "5", "6", "7", "8", "9", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0"},
         "123456789012345678901234567890", nullptr},
        {{"z"}, "123456789012345678901234567890", "at most 30"},
        {{"shift+Left", "z"}, "12345678901234567890123456789z", nullptr}}},
      {kPSFileNameField,
       {{{"ctrl+a", "Delete"}, "", "needs a file name"},
        {{"A", "B", "C", "D", "E", "F", "G", "H"}, "ABCDEFGH", nullptr},
        // A ninth character breaks the 8.3 shape; over a selection it is a replacement.
        {{"X"}, "ABCDEFGH", "1 to 8 characters"},
        {{"shift+Home", "Q"}, "Q", nullptr},
        {{"asterisk"}, "Q", "File names take"},
        {{"period", "I", "C", "C", "shift+Left", "shift+Left", "shift+Left", "shift+Left",
          "period"},
         "Q.", nullptr},
        {{"ctrl+a", "O", "F", "F", "V", "I", "V", "I", "D", "period", "I", "C", "C"},
         "OFFVIVID.ICC", "Another profile"},
        {{"End", "BackSpace"}, "OFFVIVID.IC", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    FocusField(c.field);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.text);
      Keys(c.field, step.keys, step.text);
      // A refusal leaves the text as it was: the reason is what tells that the keys arrived.
      if (step.reason != nullptr) {
        guitest::RunUntil([&] { return Reason(c.field).has_value(); });
      }
      const std::optional<std::string> reason = Reason(c.field);
      if (step.reason == nullptr) {
        EXPECT_FALSE(reason.has_value()) << reason.value_or("");
      } else {
        ASSERT_TRUE(reason.has_value());
        EXPECT_NE(reason->find(step.reason), std::string::npos) << *reason;
        EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(window_.message()))), *reason);
      }
    }
  }
}

// Location set to Card and In Menu ticked, OK, reopen: both as set. Cancel after the same
// changes keeps nothing.
TEST_F(ProfileWindowTest, OKKeepsLocationAndMenuTick_CancelKeepsNothing) {
  auto change = [&] {
    SelectRow(0);
    gtk_combo_box_set_active(GTK_COMBO_BOX(Widget(kPSLocationControl)), 1);  // Card
    guitest::Flush();
    GtkTreeView* tree = GTK_TREE_VIEW(Widget(kPSProfileListBrowser));
    GtkTreeViewColumn* menu = gtk_tree_view_get_column(tree, 4);
    GList* renderers = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(menu));
    ASSERT_TRUE(GTK_IS_CELL_RENDERER_TOGGLE(renderers->data));
    g_signal_emit_by_name(renderers->data, "toggled", "1");  // Photo sRGB: into the menus
    g_list_free(renderers);
    guitest::Flush();
  };
  auto row = [&](int index, int column) {
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(Widget(kPSProfileListBrowser)));
    GtkTreeIter iter;
    EXPECT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, nullptr, index));
    GValue value = G_VALUE_INIT;
    gtk_tree_model_get_value(model, &iter, column, &value);
    std::string shown = G_VALUE_HOLDS_BOOLEAN(&value) ? (g_value_get_boolean(&value) ? "on" : "off")
                                                      : g_value_get_string(&value);
    g_value_unset(&value);
    return shown;
  };
  // Model columns: the item, then one per browser column (icon, file, name, location, menu).
  constexpr int kLocationColumn = 4, kMenuColumn = 5;
  const std::string before = ReadFile(StorePath());
  change();
  ASSERT_TRUE(guitest::bXClick(Widget(kPSCancelButton)));
  Reopen();
  EXPECT_EQ(ReadFile(StorePath()), before);
  EXPECT_EQ(row(0, kLocationColumn), "Disk");
  EXPECT_EQ(row(1, kMenuColumn), "off");

  change();
  ASSERT_TRUE(guitest::bXClick(Widget(kPSAcceptControl)));
  Reopen();
  EXPECT_EQ(row(0, kLocationColumn), "Card");
  EXPECT_EQ(row(1, kMenuColumn), "on");
  EXPECT_EQ(row(2, kLocationColumn), "Card");
}


// Screenshots taken from the X server of the window with a reason shown, into
// QV_SCREENSHOT_DIR (scripts/screenshot), else into a folder of the test's own.
TEST_F(ProfileWindowTest, Screenshots_WithAReasonShown) {
  const char* wanted = getenv("QV_SCREENSHOT_DIR");
  const std::string dir = wanted != nullptr ? wanted : guitest::Server()->dir() + "/shots";
  fs::create_directories(dir);
  const char* scale = getenv("GDK_DPI_SCALE");
  const std::string suffix =
      scale != nullptr && std::string(scale) != "1" ? std::string("-scale-") + scale : "";
  SelectRow(0);
  FocusField(kPSFileNameField);
  Keys(kPSFileNameField, {"ctrl+a", "BackSpace"}, "");
  ASSERT_TRUE(guitest::bXType("PHOTOSRG.ICC"));
  ASSERT_TRUE(guitest::RunUntil([&] { return Text(kPSFileNameField) == "PHOTOSRG.ICC"; }));
  ASSERT_TRUE(guitest::RunUntil([&] { return Reason(kPSFileNameField).has_value(); }));
  guitest::RunUntil([] { return false; }, 400);
  const std::string path = dir + "/profile-settings-reason" + suffix + ".png";
  EXPECT_TRUE(guitest::bScreenshot(window_.window(), path)) << path;
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
