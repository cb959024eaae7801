/* The trace system: the one process-wide registry of live trace streams, their properties, links and
   marks, and of the registered backends, to which it hands every trace event under one lock. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/base/pb_vector.h"
#include "tr/tr_mark.h"

PB_EXTERN_C_BEGIN

typedef struct trPropertyValue trPropertyValue;
typedef struct tr___BackendImp tr___BackendImp;

/* The slot table grows by this many entries at a time and never shrinks. */
#define TR_STREAMS_GROW 4096
/* Freed link entries kept for reuse, at most. */
#define TR_LINKS_FREE_MAX 16384

/* Identifier of this process's trace (new reference). */
pbIdentifier *trSystemIdentifier(void);
/* Atomic reads, without the lock: whether any backend takes messages, high-volume ones. */
PB_BOOL trSystemAcceptsMessages(void);
PB_BOOL trSystemAcceptsHighVolumeMessages(void);
/* Blocks until a backend has ever registered or abortSignal (may be null) is asserted. */
PB_BOOL tr___SystemWaitForBackend(pbSignal *abortSignal);

/* Streams (each enters and leaves the system lock itself). */
PB_INT tr___SystemStreamStart(pbIdentifier *ident, pbString *title);
void tr___SystemStreamEnd(PB_INT idx);
void tr___SystemStreamSetProperty(PB_INT idx, pbString *name, trPropertyValue *value);
void tr___SystemStreamDelProperty(PB_INT idx, pbString *name);
void tr___SystemStreamMessage(PB_INT idx, PB_BOOL highVolume, pbBuffer *payload, pbString *text);

/* Time synchronisation: monotonic milliseconds, calendar time (UTC), local offset in seconds. */
void tr___SystemTimeSync(PB_INT timestamp, pbTime *time, PB_INT utcOffset);

/* Registers reg and unregisters unreg (either may be null, not both) in one hold of the lock. */
void tr___SystemBackendRegisterUnregister(tr___BackendImp *reg, tr___BackendImp *unreg);
/* Replays property and link records, each vector sorted by timestamp, merged; lock held. */
void tr___SystemBackendSetPropertiesAndLinks(tr___BackendImp *backend, pbVector *sortedPropRecs,
                                             pbVector *sortedLinkRecs);

/* Links between streams; annotations may be null. */
void tr___SystemStreamSetLink(PB_INT srcIdx, pbString *srcAnnotation, PB_INT destIdx, pbString *destAnnotation,
                              PB_INT linkFlags);
void tr___SystemStreamDelLink(PB_INT idx, pbString *annotation);

/* Marks. */
void tr___SystemStreamSetExplicitMark(PB_INT idx, trMark *mark);
void tr___SystemStreamDelExplicitMark(PB_INT idx, trMark *mark);
PB_BOOL tr___SystemStreamHasExplicitMark(PB_INT idx, trMark *mark);
PB_BOOL tr___SystemStreamHasRelayedMark(PB_INT idx, trMark *mark);

/* For tests: the length of the slot table and of the link free list, read under the lock. */
PB_INT tr___SystemDbgStreamsArrayLength(void);
PB_INT tr___SystemDbgLinksFreeLength(void);

PB_EXTERN_C_END
