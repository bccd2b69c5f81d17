/* The floor under opening the pane: the PPD work alone, with the CUPS library and libplist. */
#include "dialog_floor.h"

#include <cups/ppd.h>
#include <plist/plist.h>
#include <stdlib.h>
#include <string.h>

/* Marks the PPD's defaults, then gathers the marked choices into a property list and serialises
   it; a failed open returns before *xml or *length is written. */
long QvFloorDialogWork(const char* ppdPath, char** xml, size_t* length) {
  ppd_file_t* ppd = ppdOpenFile(ppdPath);
  if (ppd == NULL) return -1;
  ppdMarkDefaults(ppd);
  long walked = ppdConflicts(ppd) >= 0 ? 0 : -1;

  plist_t ticket = plist_new_dict();
  plist_t choices = plist_new_dict();
  plist_dict_set_item(ticket, "Model Type", plist_new_string(ppd->modelname ? ppd->modelname : ""));
  for (ppd_option_t* option = ppdFirstOption(ppd); option != NULL; option = ppdNextOption(ppd)) {
    for (int c = 0; c < option->num_choices; ++c) {
      const ppd_choice_t* choice = &option->choices[c];
      /* Counts unmarked choices too: options with 3 and 2 choices add 5, but at most two entries. */
      ++walked;
      if (choice->marked)
        plist_dict_set_item(choices, option->keyword, plist_new_string(choice->choice));
    }
  }
  /* The ticket now owns choices, so the single plist_free below releases both. */
  plist_dict_set_item(ticket, "PPD", choices);

  char* text = NULL;
  uint32_t textLength = 0;
  plist_to_xml(ticket, &text, &textLength);
  plist_free(ticket);
  ppdClose(ppd);
  *xml = text;
  *length = textLength;
  /* A NULL text, from a failed conversion, also gives -1. */
  return text != NULL ? walked : -1;
}
