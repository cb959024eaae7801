/* Inside the trace system (tr_system, tr_system_link, tr_system_mark): the slot records, link entries,
   property and link records, the global state and the routing helpers. Every field and global here
   is guarded by tr___SystemRegion unless noted. */
#pragma once

#include <atomic>

#include "pb/base/pb_dict.h"
#include "pb/base/pb_region.h"
#include "pb/runtime/pb_ref.h"
#include "tr/tr_backend_private.h"
#include "tr/tr_property_value.h"
#include "tr/tr_system.h"

typedef struct tr___SystemLinkRecord tr___SystemLinkRecord;
typedef struct tr___SystemLinkEntry tr___SystemLinkEntry;

namespace tr::sys {
struct LinkIndex;
struct PropertyList;
}

/* One per slot index; allocated when the table grows, freed only at shutdown. */
typedef struct tr___SystemStream {
    PB_INT idx;
    PB_INT startTimestamp;  /* -1 while the slot is free */
    pbIdentifier *ident;    /* null while free */
    pbString *title;        /* null while free */
    tr::sys::PropertyList *properties; /* by name; made with the slot's first property, kept when reused */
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
    tr::sys::LinkIndex *linkIndex; /* annotation -> the link that holds it here; null until needed */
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
   sets while they are called (the lock is not recursive; a hand-over one asks for waits until the
   lock is left), so the backing array stays valid. */
template <class F>
void forEachBackend(pbVector *set, F &&f)
{
    PB_INT n = pbVectorLength(set);
    pbObj **backing = pbVectorBacking(set);
    for (PB_INT i = 0; i < n; i++) f(tr___BackendImpFrom(backing[i]));
}

/* Holds the system lock. Before it leaves the lock it makes the hand-overs that backends asked
   for meanwhile, so the events after the one that asked go to the successor only. */
class Guard {
public:
    Guard();
    ~Guard();
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
};

/* Sorts records by timestamp, keeping the order of equal timestamps (collection order). */
void sortByTimestamp(pbVector **records);

/* Appends a new record of each property of a stream (in name order) to *records. */
void appendPropertyRecords(tr___SystemStream *stream, pbVector **records);

/* Annotations are equal when both are present with equal text. */
bool annotationEquals(pbString *a, pbString *b);

/* Frees a stream's link index once its links are gone (stream end). */
void linkIndexDrop(tr___SystemStream *stream);

}  // namespace tr::sys

PB_EXTERN_C_BEGIN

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
/* Registers reg in place of unreg when the lock is next left; only from one of unreg's callbacks,
   with the lock held. */
void tr___SystemBackendHandOver(tr___BackendImp *reg, tr___BackendImp *unreg);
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
