/* Options of a trace file ring: its directory, named by a path text or by a resource name (the
   text wins), the format version, the trio flags, the number of files and the size after which
   the next file takes over. Version, flags, count and size keep a marker while they hold their
   default. A copy-on-write value. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/runtime/pb_sort.h"
#include "res/res_name.h"
#include "trio/base/trio_flags.h"
#include "trio/base/trio_version.h"

PB_EXTERN_C_BEGIN

/* No typedef: the function trioSplitOptions() of the ring has the same name; after it the type is
   written "struct trioSplitOptions". */
struct trioSplitOptions;

trioSplitOptions *trioSplitOptionsCreate(void);
trioSplitOptions *trioSplitOptionsCreateFrom(trioSplitOptions *source);

/* Version, flags, count and size only when full or away from their default; the names when present. */
pbStore *trioSplitOptionsStore(trioSplitOptions *options, PB_BOOL full);
/* What is readable and valid; the defaults for the rest. */
trioSplitOptions *trioSplitOptionsRestore(pbStore *store);

pbString *trioSplitOptionsDirectoryName(trioSplitOptions *options);
PB_BOOL trioSplitOptionsHasDirectoryName(trioSplitOptions *options);
void trioSplitOptionsSetDirectoryName(trioSplitOptions **options, pbString *directoryName);
void trioSplitOptionsDelDirectoryName(trioSplitOptions **options);

resName *trioSplitOptionsDirectoryResName(trioSplitOptions *options);
PB_BOOL trioSplitOptionsHasDirectoryResName(trioSplitOptions *options);
void trioSplitOptionsSetDirectoryResName(trioSplitOptions **options, resName *directoryResName);
void trioSplitOptionsDelDirectoryResName(trioSplitOptions **options);

trioVersion trioSplitOptionsVersion(trioSplitOptions *options);
void trioSplitOptionsSetVersion(trioSplitOptions **options, trioVersion version);
PB_BOOL trioSplitOptionsVersionDefault(trioSplitOptions *options);
void trioSplitOptionsSetVersionDefault(trioSplitOptions **options);

trioFlags trioSplitOptionsFlags(trioSplitOptions *options);
/* Normalises. */
void trioSplitOptionsSetFlags(trioSplitOptions **options, trioFlags flags);
PB_BOOL trioSplitOptionsFlagsDefault(trioSplitOptions *options);
void trioSplitOptionsSetFlagsDefault(trioSplitOptions **options);

PB_INT trioSplitOptionsCount(trioSplitOptions *options);
/* 2 to 100. */
void trioSplitOptionsSetCount(trioSplitOptions **options, PB_INT count);
PB_BOOL trioSplitOptionsCountDefault(trioSplitOptions *options);
void trioSplitOptionsSetCountDefault(trioSplitOptions **options);

PB_INT trioSplitOptionsSize(trioSplitOptions *options);
void trioSplitOptionsSetSize(trioSplitOptions **options, PB_INT size);
PB_BOOL trioSplitOptionsSizeDefault(trioSplitOptions *options);
void trioSplitOptionsSetSizeDefault(trioSplitOptions **options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(trio, TRIO_SPLIT_OPTIONS, trioSplitOptions, trioSplitOptions);
