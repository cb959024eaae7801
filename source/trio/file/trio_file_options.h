/* Options of a trace file: the file, named by a path text or by a resource name (the text wins),
   the format version, the trio flags and the size after which the file is closed. Version, flags
   and size keep a marker while they hold their default. A copy-on-write value. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/runtime/pb_sort.h"
#include "res/res_name.h"
#include "trio/base/trio_flags.h"
#include "trio/base/trio_version.h"

PB_EXTERN_C_BEGIN

/* No typedef: the function trioFileOptions() of the file has the same name; after it the type is
   written "struct trioFileOptions". */
struct trioFileOptions;

trioFileOptions *trioFileOptionsCreate(void);
trioFileOptions *trioFileOptionsCreateFrom(trioFileOptions *source);

/* Version, flags and size only when full or away from their default; the names when present. */
pbStore *trioFileOptionsStore(trioFileOptions *options, PB_BOOL full);
/* What is readable and valid; the defaults for the rest. */
trioFileOptions *trioFileOptionsRestore(pbStore *store);

pbString *trioFileOptionsFilename(trioFileOptions *options);
PB_BOOL trioFileOptionsHasFilename(trioFileOptions *options);
void trioFileOptionsSetFilename(trioFileOptions **options, pbString *filename);
void trioFileOptionsDelFilename(trioFileOptions **options);

resName *trioFileOptionsResName(trioFileOptions *options);
PB_BOOL trioFileOptionsHasResName(trioFileOptions *options);
void trioFileOptionsSetResName(trioFileOptions **options, resName *resName);
void trioFileOptionsDelResName(trioFileOptions **options);

trioVersion trioFileOptionsVersion(trioFileOptions *options);
void trioFileOptionsSetVersion(trioFileOptions **options, trioVersion version);
PB_BOOL trioFileOptionsVersionDefault(trioFileOptions *options);
void trioFileOptionsSetVersionDefault(trioFileOptions **options);

trioFlags trioFileOptionsFlags(trioFileOptions *options);
/* Normalises. */
void trioFileOptionsSetFlags(trioFileOptions **options, trioFlags flags);
PB_BOOL trioFileOptionsFlagsDefault(trioFileOptions *options);
void trioFileOptionsSetFlagsDefault(trioFileOptions **options);

PB_INT trioFileOptionsSize(trioFileOptions *options);
void trioFileOptionsSetSize(trioFileOptions **options, PB_INT size);
PB_BOOL trioFileOptionsSizeDefault(trioFileOptions *options);
void trioFileOptionsSetSizeDefault(trioFileOptions **options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(trio, TRIO_FILE_OPTIONS, trioFileOptions, trioFileOptions);
