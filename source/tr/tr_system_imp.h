/* Inside the trace system (tr_system, tr_system_link, tr_system_mark): the slot records, link entries,
   property and link records, the global state and the routing helpers. Every field and global here
   is guarded by tr___SystemRegion unless noted. */
#pragma once

#include <atomic>

#include "pb/base/pb_dict.h"
#include "pb/base/pb_region.h"
#include "pb/runtime/pb_ref.h"
#include "tr/tr_backend_imp.h"
#include "tr/tr_property_value.h"
#include "tr/tr_system.h"

typedef struct tr___SystemLinkRecord tr___SystemLinkRecord;
typedef struct tr___SystemLinkEntry tr___SystemLinkEntry;

/* One per slot index; allocated when the table grows, freed only at shutdown. */
typedef struct tr___SystemStream {
    PB_INT idx;
    PB_INT startTimestamp;  /* -1 while the slot is free */
    pbIdentifier *ident;    /* null while free */
    pbString *title;        /* null while free */
    pbDict *properties;     /* name -> tr___SystemPropertyRecord */
    pbDict *marksExplicit;  /* marks set on this stream itself */
    pbDict *marksExplicitLevel;
    pbDict *marksRelayedLevel;
    PB_BOOL marked;
    struct tr___SystemStream *prev; /* in the free or the used list */
    struct tr___SystemStream *next;
    tr___SystemLinkEntry *linkSrcFirst; /* links from this stream, in creation order */
    tr___SystemLinkEntry *linkSrcLast;
    tr___SystemLinkEntry *linkDestFirst; /* links to this stream, in creation order */
    tr___SystemLinkEntry *linkDestLast;
} tr___SystemStream;

/* A property value as set at a moment; compares by timestamp alone. */
typedef struct tr___SystemPropertyRecord {
    pbObj obj;
    PB_INT timestamp;
    PB_INT idx;
    pbString *name;
    trPropertyValue *value;
} tr___SystemPropertyRecord;

/* A link as set at a moment; compares by timestamp alone. Reused with its entry once freed. */
struct tr___SystemLinkRecord {
    pbObj obj;
    PB_INT timestamp;
    PB_INT linkFlags;
    PB_INT srcIdx;  /* -1 while the entry is free */
    pbString *srcAnnotation;
    PB_INT destIdx; /* -1 while the entry is free */
    pbString *destAnnotation;
};

/* One live link, in its source's outgoing and its destination's incoming list. A free entry is in
   the free list through srcPrev/srcNext. */
struct tr___SystemLinkEntry {
    tr___SystemLinkRecord *record;
    tr___SystemLinkEntry *srcPrev;
    tr___SystemLinkEntry *srcNext;
    tr___SystemLinkEntry *destPrev;
    tr___SystemLinkEntry *destNext;
};

PB_EXTERN_C_BEGIN

extern pbSort tr___sort_TR___SYSTEM_PROPERTY_RECORD;
extern pbSort tr___sort_TR___SYSTEM_LINK_RECORD;

PB___HIDDEN extern pbIdentifier *tr___SystemIdent;
PB___HIDDEN extern pbRegion *tr___SystemRegion;
PB___HIDDEN extern tr___SystemStream **tr___SystemStreamsArray;
PB___HIDDEN extern PB_INT tr___SystemStreamsArrayLength;
PB___HIDDEN extern tr___SystemStream *tr___SystemStreamsFreeFirst;
PB___HIDDEN extern tr___SystemStream *tr___SystemStreamsFreeLast;
PB___HIDDEN extern tr___SystemStream *tr___SystemStreamsUsedFirst;
PB___HIDDEN extern tr___SystemStream *tr___SystemStreamsUsedLast;
PB___HIDDEN extern tr___SystemLinkEntry *tr___SystemLinksFreeFirst;
PB___HIDDEN extern tr___SystemLinkEntry *tr___SystemLinksFreeLast;
PB___HIDDEN extern PB_INT tr___SystemLinksFreeLength;
PB___HIDDEN extern PB_INT tr___SystemTimeSyncTimestamp;
PB___HIDDEN extern pbTime *tr___SystemTimeSyncTime;
PB___HIDDEN extern PB_INT tr___SystemTimeSyncUtcOffset;
PB___HIDDEN extern pbDict *tr___SystemBackendsDict;
PB___HIDDEN extern pbVector *tr___SystemBackendsAll;
PB___HIDDEN extern pbVector *tr___SystemBackendsAllHighVolume;
PB___HIDDEN extern pbVector *tr___SystemBackendsMarked;
PB___HIDDEN extern pbVector *tr___SystemBackendsMarkedHighVolume;
PB___HIDDEN extern pbSignal *tr___SystemBackendRegistered;

/* Marks (tr_system_mark): levels of a mark on a stream. */
#define TR___SYSTEM_MARK_LEVEL_EXPLICIT 0
#define TR___SYSTEM_MARK_LEVEL_RELAYED 1

PB___HIDDEN void tr___SystemMarkSet(trMark *mark, PB_INT level, tr___SystemStream *stream, pbVector **optPropRecs,
                                    pbVector **optLinkRecs);
PB___HIDDEN void tr___SystemMarkRelayExplicit(trMark *mark, tr___SystemStream *stream, pbVector **optPropRecs,
                                              pbVector **optLinkRecs);
PB___HIDDEN void tr___SystemMarkRelayRelayed(trMark *mark, tr___SystemStream *stream, pbVector **optPropRecs,
                                             pbVector **optLinkRecs);
PB___HIDDEN void tr___SystemMarkClearRelayed(trMark *mark);

/* Links (tr_system_link): frees a live entry into the free list (or frees it); sends nothing. */
PB___HIDDEN void tr___SystemLinkFree(tr___SystemLinkEntry *link);
/* Frees every entry of the link free list with its record (shutdown). */
PB___HIDDEN void tr___SystemLinksFreeAll(void);

/* The slot of a live stream; aborts on an index that names none. */
PB___HIDDEN tr___SystemStream *tr___SystemStreamLive(PB_INT idx);

PB___HIDDEN tr___SystemPropertyRecord *tr___SystemPropertyRecordFrom(pbObj *obj);
PB___HIDDEN tr___SystemLinkRecord *tr___SystemLinkRecordFrom(pbObj *obj);
PB___HIDDEN tr___SystemLinkRecord *tr___SystemLinkRecordCreate(void);

PB_EXTERN_C_END

namespace tr::sys {


/* The accept flags: written under the lock, read without it. */
extern std::atomic<PB_BOOL> acceptsMessages;
extern std::atomic<PB_BOOL> acceptsHighVolumeMessages;

/* Calls f(backend) for every backend of a set, in registration order. Backends cannot change the
   sets while they are called (the lock is not recursive), so the backing array stays valid. */
template <class F>
void forEachBackend(pbVector *set, F &&f)
{
    PB_INT n = pbVectorLength(set);
    pbObj **backing = pbVectorBacking(set);
    for (PB_INT i = 0; i < n; i++) f(tr___BackendImpFrom(backing[i]));
}

/* Sorts records by timestamp, keeping the order of equal timestamps (collection order). */
void sortByTimestamp(pbVector **records);

/* Appends every property record of a stream (in name order) to *records. */
void appendPropertyRecords(tr___SystemStream *stream, pbVector **records);

/* Annotations are equal when both are present with equal text. */
bool annotationEquals(pbString *a, pbString *b);

}  // namespace tr::sys
