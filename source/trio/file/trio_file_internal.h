/* The trace file's internal creation that the loader binds: one that opens its file at once. */
#pragma once

#include "trio/file/trio_file.h"

PB_EXTERN_C_BEGIN

/* With runNow the first run happens in the calling thread, so the file is open and tracing before
   this returns (the loader's trace file); else the run is scheduled. */
trioFile *trio___FileCreate(struct trioFileOptions *opt, PB_BOOL runNow, trAnchor *optionalAnchor);

PB_EXTERN_C_END
