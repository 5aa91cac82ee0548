// The application's LAN search: one process-wide search handle.
#pragma once

#include "SurveillanceSDK.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 at once when a search is already open (its callback stays); when it cannot be opened,
 * E_QX_ERR_ADDRESS_IN_USE (the reply port is taken) or another negative result. */
int32_t lanSearchOpen(DeviceFoundCallbackFn callback, void* context);
/* The UDP port the search takes its replies on (0: any free port). */
int32_t lanSearchReplyPort(void);
int32_t lanSearchIsOpened(void);
/* One probe: 0, or -1 without an open search or when it cannot be sent. */
int32_t lanSearchStart(void);
void lanSearchStop(void);
void lanSearchClose(void);

#ifdef __cplusplus
}
#endif
