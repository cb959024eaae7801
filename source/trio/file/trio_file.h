/* Trace files: the whole trace of the process in one file in the binary trace format, through a
   backend on the domain "TRIO". New options reopen the file when its path, version or flags
   change; a file that reached its size, failed a write or could not be opened stays stopped
   until they do. A configured object of the sort TRIO_FILE. */
#pragma once

#include "tr/tr_anchor.h"
#include "trio/file/trio_file_options.h"

PB_EXTERN_C_BEGIN

typedef struct trioFile trioFile;

trioFile *trioFileCreate(struct trioFileOptions *options, trAnchor *optionalAnchor);
void trioFileTraceCompleteAnchor(trioFile *file, trAnchor *anchor);

struct trioFileOptions *trioFileOptions(trioFile *file);
void trioFileSetOptions(trioFile *file, struct trioFileOptions *opt);

PB_EXTERN_C_END

PB_TYPE_DECLARE(trio, TRIO_FILE, trioFile, trioFile);
