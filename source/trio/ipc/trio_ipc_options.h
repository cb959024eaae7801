/* Options of a trace channel over IPC: the format version, the trio flags and how long the server
   holds a read back while no full buffer is ready. Each keeps a marker while it holds its default.
   A copy-on-write value, sent by the client with its start request in store form. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/runtime/pb_sort.h"
#include "trio/base/trio_flags.h"
#include "trio/base/trio_version.h"

PB_EXTERN_C_BEGIN

typedef struct trioIpcOptions trioIpcOptions;

trioIpcOptions *trioIpcOptionsCreate(void);
trioIpcOptions *trioIpcOptionsCreateFrom(trioIpcOptions *source);

/* Each setting when full or away from its default. */
pbStore *trioIpcOptionsStore(trioIpcOptions *options, PB_BOOL full);
/* What is readable and valid; the defaults for the rest. Never fails. */
trioIpcOptions *trioIpcOptionsRestore(pbStore *store);

trioVersion trioIpcOptionsVersion(trioIpcOptions *options);
PB_BOOL trioIpcOptionsVersionDefault(trioIpcOptions *options);
void trioIpcOptionsSetVersion(trioIpcOptions **options, trioVersion version);
void trioIpcOptionsSetVersionDefault(trioIpcOptions **options);

trioFlags trioIpcOptionsFlags(trioIpcOptions *options);
PB_BOOL trioIpcOptionsFlagsDefault(trioIpcOptions *options);
/* Normalises. */
void trioIpcOptionsSetFlags(trioIpcOptions **options, trioFlags flags);
void trioIpcOptionsSetFlagsDefault(trioIpcOptions **options);

/* Milliseconds, 0 or more; 0 answers every read at once. */
PB_INT trioIpcOptionsRequestTimeout(trioIpcOptions *options);
PB_BOOL trioIpcOptionsRequestTimeoutDefault(trioIpcOptions *options);
void trioIpcOptionsSetRequestTimeout(trioIpcOptions **options, PB_INT milliseconds);
void trioIpcOptionsSetRequestTimeoutDefault(trioIpcOptions **options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(trio, TRIO_IPC_OPTIONS, trioIpcOptions, trioIpcOptions);
