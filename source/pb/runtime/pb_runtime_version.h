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

/* The product texts without copying, for the module record check and the crash report. */
const char *pb___RuntimeVersionProductNameCstr(void);
const char *pb___RuntimeVersionProductFriendlyNameCstr(void);
const char *pb___RuntimeVersionProductBuildTimeCstr(void);
const char *pb___RuntimeVersionProductVendorNameCstr(void);
const char *pb___RuntimeVersionProductCopyrightCstr(void);

/* The application texts given to start-up, as new strings; null when none was given. */
pbString *pbRuntimeVersionApplicationIdentifier(void);
pbString *pbRuntimeVersionApplicationFriendlyName(void);
pbString *pbRuntimeVersionApplicationVersion(void);
PB_BOOL pbRuntimeVersionApplicationHasIdentifier(void);
PB_BOOL pbRuntimeVersionApplicationHasFriendlyName(void);
PB_BOOL pbRuntimeVersionApplicationHasVersion(void);

/* Null when not given to start-up. */
const char *pb___RuntimeVersionApplicationIdentifierCstr(void);
const char *pb___RuntimeVersionApplicationFriendlyNameCstr(void);
const char *pb___RuntimeVersionApplicationVersionCstr(void);

/* Friendly names and identifiers of the operating system, hardware and variant built for. */
const char *pb___RuntimeBuildOsFriendlyNameCstr(void);
const char *pb___RuntimeBuildOsIdentifierCstr(void);
const char *pb___RuntimeBuildHardwareFriendlyNameCstr(void);
const char *pb___RuntimeBuildHardwareIdentifierCstr(void);
const char *pb___RuntimeBuildVariantFriendlyNameCstr(void);

PB_EXTERN_C_END
