// The GUI suites' process environment: a private X server started once per test process and GTK
// initialised on it, and helpers that let GTK run until it has done what is pending.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "x_server.h"

namespace guitest {

// The X server of this test process (started by the environment); null before.
xtest::XServer* Server();

// Runs GTK's main loop until nothing is pending, then until done() holds or about timeoutMs.
bool RunUntil(const std::function<bool()>& done, int timeoutMs = 5000);
void Flush();

// The widget named name below (or at) root, depth first; null when none is.
GtkWidget* FindNamed(GtkWidget* root, const std::string& name);
// Every widget below root of the type.
std::vector<GtkWidget*> FindAll(GtkWidget* root, GType type);

// The item texts of a combo box's model, in order.
std::vector<std::string> ComboItems(GtkWidget* combo);

// The widget's allocation in the coordinates of its toplevel.
GdkRectangle InToplevel(GtkWidget* widget);
// True when the widget is drawn at least as large as it asks to be: nothing of it is clipped.
bool bNotClipped(GtkWidget* widget, std::string* why);

// Writes what the X server shows of the toplevel as a PNG file; false when it can't.
bool bScreenshot(GtkWidget* toplevel, const std::string& path);

// The text scale: 1.0 is the default font, 1.5 what GDK_DPI_SCALE=1.5 gives.
void SetTextScale(double scale);

// Starts Xvfb, applies its client environment and initialises GTK; skips nothing: a failure
// to start is a failure of every test.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace guitest

namespace guitest {

// Real X input through xdotool (XTEST), as a person's mouse and keyboard produce it. Each
// returns false when xdotool failed; the events are handled when GTK next runs.
bool bXClick(GtkWidget* widget);
bool bXFocusWindow(GtkWidget* toplevel);
bool bXKeys(const std::vector<std::string>& keys);
bool bXType(const std::string& text);

}  // namespace guitest
