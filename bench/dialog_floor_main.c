/* bench_dialog_floor PPD: the floor program that the host process is measured against. It does
   the PPD work of one dialog and writes the XML ticket to standard output. */
#include <stdio.h>
#include <stdlib.h>

#include "dialog_floor.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bench_dialog_floor PPD\n");
    return 2;
  }
  char* xml = NULL;
  size_t length = 0;
  if (QvFloorDialogWork(argv[1], &xml, &length) < 0) {
    fprintf(stderr, "bench_dialog_floor: cannot open %s\n", argv[1]);
    return 1;
  }
  fwrite(xml, 1, length, stdout);
  free(xml);
  return 0;
}
