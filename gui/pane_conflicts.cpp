// The constraint test of CUPS on a marked PPD, per option the pane shows.
#include "gui/pane_conflicts.h"

#include <cstring>

namespace {

// The options that choosing choice of keyword conflicts with under the PPD's current marks.
std::vector<std::pair<std::string, std::string>> MyConflictsOf(ppd_file_t* ppd,
                                                               const char* keyword,
                                                               const char* choice) {
  std::vector<std::pair<std::string, std::string>> with;
  cups_option_t* options = nullptr;
  const int count = cupsGetConflicts(ppd, keyword, choice, &options);
  for (int k = 0; k < count; ++k) {
    // The list names the option asked about too.
    if (std::strcmp(options[k].name, keyword) == 0) continue;
    const ppd_option_t* other = ppdFindOption(ppd, options[k].name);
    with.emplace_back(options[k].name, other != nullptr && other->text[0] != '\0'
                                           ? other->text
                                           : options[k].name);
  }
  cupsFreeOptions(count, options);
  return with;
}

}  // namespace

std::map<std::string, PaneOptionConflict> MyFindConflicts(
    ppd_file_t* ppd, const std::vector<std::pair<std::string, std::string>>& marks,
    const std::vector<std::string>& keywords) {
  std::map<std::string, PaneOptionConflict> conflicts;
  if (ppd == nullptr) return conflicts;
  ppdMarkDefaults(ppd);
  for (const auto& [keyword, choice] : marks) ppdMarkOption(ppd, keyword.c_str(), choice.c_str());
  for (const std::string& keyword : keywords) {
    ppd_option_t* option = ppdFindOption(ppd, keyword.c_str());
    if (option == nullptr) continue;
    PaneOptionConflict& conflict = conflicts[keyword];
    if (const ppd_choice_t* marked = ppdFindMarkedChoice(ppd, keyword.c_str()))
      conflict.with = MyConflictsOf(ppd, keyword.c_str(), marked->choice);
    for (int k = 0; k < option->num_choices; ++k) {
      conflict.choices.push_back(
          !MyConflictsOf(ppd, keyword.c_str(), option->choices[k].choice).empty());
    }
  }
  return conflicts;
}
