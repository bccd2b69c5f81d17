/* What a start-up benchmark run loaded: prints, one a line, the loaded objects whose name holds
 * "colorpane", "qvplatform", "libcups" or "netsnmp", so that a run can be checked for what GTK's
 * module list brought in. */
#pragma once

#include <link.h>
#include <stdio.h>
#include <string.h>

static int qv_print_watched_object(struct dl_phdr_info *info, size_t size, void *unused) {
  static const char *const watched[] = {"colorpane", "qvplatform", "libcups", "netsnmp"};
  (void)size;
  (void)unused;
  for (size_t i = 0; i < sizeof watched / sizeof watched[0]; ++i) {
    if (info->dlpi_name != NULL && strstr(info->dlpi_name, watched[i]) != NULL) {
      printf("%s\n", info->dlpi_name);
      break;
    }
  }
  return 0;
}

static inline void qv_print_watched_objects(void) {
  dl_iterate_phdr(qv_print_watched_object, NULL);
  fflush(stdout);
}
