/* The label of a PEM block: the type between "-----BEGIN " and "-----". */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* Empty, or label characters (printable ASCII but "-" and space) with single separators ("-" or
   space) between them, none first or last. */
PB_BOOL cryPemLabelOk(pbString *label);

PB_EXTERN_C_END
