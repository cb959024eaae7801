/* The internal functions of pb_runtime_os.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/runtime/pb_runtime_os.h"

PB_EXTERN_C_BEGIN

/* Texts for the crash report, usable without allocating. */
const char *pb___RuntimeOsIdentifierCstr(PB_INT os);
const char *pb___RuntimeOsFriendlyNameCstr(PB_INT os);

PB_EXTERN_C_END
