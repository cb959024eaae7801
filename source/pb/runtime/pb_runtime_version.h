/* What is running: the product identity from pb's module record, the build platform, and the
   application texts given at start-up. Plain C texts, so the crash report can use them anywhere. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;
typedef struct pbTime pbTime;

/* The product identity from pb's module record, as new values; the build time is parsed into a
   time (a text that does not parse aborts). */
pbString *pbRuntimeVersionProductName(void);
pbString *pbRuntimeVersionProductFriendlyName(void);
pbString *pbRuntimeVersionProductVendorName(void);
pbString *pbRuntimeVersionProductCopyright(void);
PB_INT pbRuntimeVersionProductVersionMajor(void);
PB_INT pbRuntimeVersionProductVersionMinor(void);
PB_INT pbRuntimeVersionProductVersionRelease(void);
/* "major.minor.release". */
pbString *pbRuntimeVersionProductVersion(void);
pbTime *pbRuntimeVersionProductBuildTime(void);

/* The application texts given to start-up, as new strings; null when none was given. */
pbString *pbRuntimeVersionApplicationIdentifier(void);
pbString *pbRuntimeVersionApplicationFriendlyName(void);
pbString *pbRuntimeVersionApplicationVersion(void);
PB_BOOL pbRuntimeVersionApplicationHasIdentifier(void);
PB_BOOL pbRuntimeVersionApplicationHasFriendlyName(void);
PB_BOOL pbRuntimeVersionApplicationHasVersion(void);

PB_EXTERN_C_END
