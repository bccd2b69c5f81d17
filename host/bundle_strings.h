// The bundle's texts as the user reads them, for the programs that show the pane.
#pragma once

#include <string>

// The text for key in the strings table "Localizable" of the bundle at bundleDir, in the
// language the bundle shows for the user; the key itself when the table lacks it or the bundle
// can't be opened.
std::string MyBundleText(const std::string& bundleDir, const std::string& key);
// The localisation the bundle's texts are shown in for the user ("de", "en", "ja"); "en" when
// the bundle can't be opened.
std::string MyBundleLanguage(const std::string& bundleDir);
