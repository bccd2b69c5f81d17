// Conflicts among a queue's PPD choices as CUPS's own constraint test finds them, for the
// options the pane shows: with the dialog's choices marked, which other options each current
// choice conflicts with, and which of an option's choices would conflict if chosen.
#pragma once

#include <cups/ppd.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct PaneOptionConflict {
  // The options the current choice conflicts with: keyword and the PPD's text of the option.
  std::vector<std::pair<std::string, std::string>> with;
  // Per choice of the option, in the PPD's order: choosing it would conflict.
  std::vector<bool> choices;
};

struct PPDFileCloser {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
using PPDFilePtr = std::unique_ptr<ppd_file_t, PPDFileCloser>;

// Marks the PPD's defaults, then marks (keyword, choice) in order, and tests each of keywords;
// an option the PPD lacks has no entry. The PPD keeps the marks.
std::map<std::string, PaneOptionConflict> MyFindConflicts(
    ppd_file_t* ppd, const std::vector<std::pair<std::string, std::string>>& marks,
    const std::vector<std::string>& keywords);
