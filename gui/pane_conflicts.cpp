// The constraint test of CUPS on a marked PPD, per option the pane shows.
#include "gui/pane_conflicts.h"

#include <cstring>

namespace {

// True when the option takes part in a constraint that its marks break, with choice marked for
// it; the option's marks are as they were afterwards.
bool bConflictsWhenMarked(ppd_file_t* ppd, ppd_option_t* option, const char* choice) {
  const ppd_choice_t* marked = ppdFindMarkedChoice(ppd, option->keyword);
  const std::string before = marked != nullptr ? marked->choice : "";
  ppdMarkOption(ppd, option->keyword, choice);  // recomputes every option's conflict flag
  const bool conflicted = option->conflicted != 0;
  if (!before.empty()) ppdMarkOption(ppd, option->keyword, before.c_str());
  return conflicted;
}

}  // namespace

std::map<std::string, PaneOptionConflict> MyFindConflicts(
    ppd_file_t* ppd, const std::vector<std::pair<std::string, std::string>>& marks,
    const std::vector<std::string>& keywords) {
  std::map<std::string, PaneOptionConflict> conflicts;
  if (ppd == nullptr) return conflicts;
  ppdMarkDefaults(ppd);
  for (const auto& [keyword, choice] : marks) ppdMarkOption(ppd, keyword.c_str(), choice.c_str());
  ppdConflicts(ppd);
  for (const std::string& keyword : keywords) {
    ppd_option_t* option = ppdFindOption(ppd, keyword.c_str());
    if (option == nullptr) continue;
    PaneOptionConflict& conflict = conflicts[keyword];
    const ppd_choice_t* marked = ppdFindMarkedChoice(ppd, keyword.c_str());
    if (option->conflicted && marked != nullptr) {
      // The options that this choice's constraints name, of those in a broken constraint.
      cups_option_t* options = nullptr;
      const int count = cupsGetConflicts(ppd, keyword.c_str(), marked->choice, &options);
      for (int k = 0; k < count; ++k) {
        if (std::strcmp(options[k].name, keyword.c_str()) == 0) continue;
        const ppd_option_t* other = ppdFindOption(ppd, options[k].name);
        if (other == nullptr || !other->conflicted) continue;
        conflict.with.emplace_back(options[k].name,
                                   other->text[0] != '\0' ? other->text : options[k].name);
      }
      cupsFreeOptions(count, options);
    }
    for (int k = 0; k < option->num_choices; ++k)
      conflict.choices.push_back(bConflictsWhenMarked(ppd, option, option->choices[k].choice));
  }
  return conflicts;
}
