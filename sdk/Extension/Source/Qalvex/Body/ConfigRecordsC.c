/* The records header is shared with the application's C side: compiling it
 * here as C keeps it free of C++-only constructs. */
#include "QXConfigRecords.h"
