/* The internal functions of pb_runtime_version.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/runtime/pb_runtime_version.h"

PB_EXTERN_C_BEGIN

/* The product texts without copying, for the module record check and the crash report. */
const char *pb___RuntimeVersionProductNameCstr(void);
const char *pb___RuntimeVersionProductFriendlyNameCstr(void);
const char *pb___RuntimeVersionProductBuildTimeCstr(void);
const char *pb___RuntimeVersionProductVendorNameCstr(void);
const char *pb___RuntimeVersionProductCopyrightCstr(void);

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
