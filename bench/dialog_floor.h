/* The floor under opening the pane: the PPD work a print dialog needs at the least, done with
   the CUPS library and libplist alone. */
#ifndef QV_BENCH_DIALOG_FLOOR_H
#define QV_BENCH_DIALOG_FLOOR_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the PPD, marks its defaults, counts its conflicts, walks every option and choice and
   builds an XML ticket of the marked choices ("Model Type" and the "PPD" dictionary). The
   ticket's length in *length and its text in *xml (freed with free), or -1 when the PPD can't
   be opened; else the number of choices walked. */
long QvFloorDialogWork(const char* ppdPath, char** xml, size_t* length);

#ifdef __cplusplus
}
#endif

#endif
