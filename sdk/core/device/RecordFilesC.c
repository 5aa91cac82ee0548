/* The recording records are read by the application's C side: compiling the
 * header here as C keeps its layouts checked by a C compiler too. */
#include "QXRecordFiles.h"

int qxRecordFilesHeaderIsC(void) { return (int)sizeof(REC_FILE_LIST); }
