/* The public header must stay valid C: this unit compiles it as C, so its
 * record layouts are checked by a C compiler as well. */
#include "SurveillanceSDK.h"

int qxSdkHeaderIsC(void) { return (int)sizeof(CONFIG_PARAM); }
