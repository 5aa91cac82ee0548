/* The system's own date-time record, shared by the SDK boundary header and the
 * configuration records header. Plain C. */
#ifndef QX_TIME_H
#define QX_TIME_H

#include <stdint.h>

typedef struct tagQX_TIME {
  int32_t year;
  int32_t month;
  int32_t day;
  int32_t hour;
  int32_t minute;
  int32_t second;
} tagQX_TIME;

#endif
