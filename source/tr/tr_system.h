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

PB_EXTERN_C_END
