/* Versions of the binary trace format, named by their date; every options type defaults to the
   newest. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef PB_INT trioVersion;

#define TRIO_VERSION_20160816 ((trioVersion)0)
#define TRIO_VERSION_20181004 ((trioVersion)1)
#define TRIO_VERSION_20191112 ((trioVersion)2)

#define TRIO_VERSION_OK(version) ((version) >= 0 && (version) <= 2)

/* The version a name (or a number naming a version) stands for, or -1. */
trioVersion trioVersionFromString(pbString *pbs);
pbString *trioVersionToString(trioVersion version);

PB_EXTERN_C_END
