/* The internal functions of tr_stream.h that other libraries' tests bind. */
#pragma once

#include "tr/tr_stream.h"

PB_EXTERN_C_BEGIN

/* The stream's slot index in the trace system, fixed for its life. */
PB_INT tr___StreamIndex(trStream *trs);

PB_EXTERN_C_END
