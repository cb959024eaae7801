/* Links in the trace system: setting a link (emptying the annotated slots it takes at both ends),
   deleting one by annotation, freeing entries into a bounded free list, the link record and the
   index of a stream's links by annotation. */
#include "tr/tr_anchor_flags.h"

#include "pb/base/pb_string_index.h"
#include "pb/sys/pb_mem.h"
#include "pb/sys/pb_timestamp.h"
#include "tr/tr_system_private.h"

using tr::sys::forEachBackend;

namespace {

void linkRecordFree(pbObj *obj)
{
    auto *rec = reinterpret_cast<tr___SystemLinkRecord *>(obj);
    if (rec->srcAnnotation) pbStringRelease(rec->srcAnnotation);
    if (rec->destAnnotation) pbStringRelease(rec->destAnnotation);
}

PB_INT linkRecordCompare(pbObj *a, pbObj *b)
{
    PB_INT ta = reinterpret_cast<tr___SystemLinkRecord *>(a)->timestamp;
    PB_INT tb = reinterpret_cast<tr___SystemLinkRecord *>(b)->timestamp;
    return ta < tb ? -1 : ta > tb ? 1 : 0;
}

}  // namespace

/* A stream holds at most one link end per annotation (setting a link empties the slots it takes), so
   a hash of the annotation's text finds it without walking the stream's lists; the keys are the
   records' own annotations, which live as long as the entry they map to. A slot names the record
   beside the entry, so among many links both are fetched at once, not one after the other. */
namespace {

struct IndexedLink {
    tr___SystemLinkEntry *entry = nullptr;
    tr___SystemLinkRecord *record = nullptr;
    bool operator==(const IndexedLink &) const = default;
};

}  // namespace

namespace tr::sys {

struct LinkIndex : pb::StringIndex<IndexedLink> {};

void linkIndexDrop(tr___SystemStream *stream)
{
    PB_ASSERT(!stream->linkIndex || stream->linkIndex->size() == 0);
    delete stream->linkIndex;
    stream->linkIndex = nullptr;
}

}  // namespace tr::sys

namespace {

IndexedLink linkIndexFind(tr___SystemStream *stream, pbString *annotation)
{
    if (!annotation || !stream->linkIndex) return {};
    return stream->linkIndex->find(annotation);
}

/* Enters one end of a new link; both ends of a link to the same stream may bring the same key. */
void linkIndexAdd(tr___SystemStream *stream, pbString *annotation, tr___SystemLinkEntry *entry)
{
    if (!annotation) return;
    if (!stream->linkIndex) stream->linkIndex = new tr::sys::LinkIndex;
    const IndexedLink link{entry, entry->record};
    const IndexedLink held = stream->linkIndex->add(annotation, link);
    PB_ASSERT(held == link);
}

void linkIndexRemove(tr___SystemStream *stream, pbString *annotation, tr___SystemLinkEntry *entry)
{
    if (annotation && stream->linkIndex) stream->linkIndex->remove(annotation, {entry, entry->record});
}

}  // namespace

PB_SORT_DEFINE(tr, TR___SYSTEM_LINK_RECORD, .free = linkRecordFree, .compare = linkRecordCompare);
PB_OBJ_CREATE_DEFINE(linkRecordCreateObj, tr___SystemLinkRecord, tr___sort_TR___SYSTEM_LINK_RECORD);

namespace {

/* The link that holds an annotation at a stream, and whether it is the link's source end. */
struct Slot {
    tr___SystemLinkEntry *link = nullptr;
    bool outgoing = false;
};

Slot findSlot(tr___SystemStream *stream, pbString *annotation)
{
    const IndexedLink found = linkIndexFind(stream, annotation);
    tr___SystemLinkEntry *l = found.entry;
    if (!l) return {};
    // Freeing the link unhooks it from both lists, reading its neighbours: among many links each is
    // a cache miss of its own, and fetched together from here they cost about one.
    for (tr___SystemLinkEntry *n : {l->srcPrev, l->srcNext, l->destPrev, l->destNext})
        if (n) __builtin_prefetch(n, 1);
    // A link from a stream to itself may hold the annotation at both ends; the outgoing end wins.
    tr___SystemLinkRecord *rec = found.record;
    return {l, rec->srcIdx == stream->idx && tr::sys::annotationEquals(rec->srcAnnotation, annotation)};
}

bool bothMarked(tr___SystemLinkRecord *rec)
{
    return tr___SystemStreamsArray[rec->srcIdx]->marked && tr___SystemStreamsArray[rec->destIdx]->marked;
}

/* streamDelLink for one link end to the all-streams set, and to the marked set when both streams of
   the link are marked. */
void sendDelLink(tr___SystemLinkRecord *rec, PB_INT timestamp, PB_INT idx, pbString *annotation)
{
    auto send = [&](tr___BackendImp *b) { tr___BackendImpStreamDelLink(b, timestamp, idx, annotation); };
    forEachBackend(tr___SystemBackendsAll, send);
    if (bothMarked(rec)) forEachBackend(tr___SystemBackendsMarked, send);
}

/* Empties the slot a new link takes at one of its ends. The far end of the old link is named in a
   streamDelLink unless it has no annotation or is the new link's far end as well. */
void freeSlot(const Slot &slot, PB_INT timestamp, PB_INT newFarIdx, pbString *newFarAnnotation)
{
    tr___SystemLinkRecord *rec = slot.link->record;
    PB_INT farIdx = slot.outgoing ? rec->destIdx : rec->srcIdx;
    pbString *farAnnotation = slot.outgoing ? rec->destAnnotation : rec->srcAnnotation;
    if (farAnnotation && !(farIdx == newFarIdx && tr::sys::annotationEquals(farAnnotation, newFarAnnotation)))
        sendDelLink(rec, timestamp, farIdx, farAnnotation);
    tr___SystemLinkFree(slot.link);
}

tr___SystemLinkEntry *takeEntry()
{
    tr___SystemLinkEntry *entry = tr___SystemLinksFreeFirst;
    if (entry) {
        PB_ASSERT(tr___SystemLinksFreeLength);
        tr___SystemLinksFreeFirst = entry->srcNext;
        if (tr___SystemLinksFreeFirst) tr___SystemLinksFreeFirst->srcPrev = nullptr;
        else tr___SystemLinksFreeLast = nullptr;
        tr___SystemLinksFreeLength--;
        entry->srcPrev = entry->srcNext = nullptr;
        return entry;
    }
    PB_ASSERT(!tr___SystemLinksFreeLength);
    entry = static_cast<tr___SystemLinkEntry *>(pbMemAlloc((PB_INT)sizeof(tr___SystemLinkEntry)));
    pbMemSet(entry, 0, (PB_INT)sizeof(tr___SystemLinkEntry));
    entry->record = tr___SystemLinkRecordCreate();
    return entry;
}

/* Relays every mark of a stream across its links, explicit-level marks first. */
void relayMarksOf(tr___SystemStream *s, pbVector **props, pbVector **links)
{
    auto explicitLevel = pb::retain(s->marksExplicitLevel);
    for (PB_INT i = 0; i < pbDictLength(explicitLevel.get()); i++)
        tr___SystemMarkRelayExplicit(reinterpret_cast<trMark *>(explicitLevel->items[i].key), s, props, links);
    auto relayedLevel = pb::retain(s->marksRelayedLevel);
    for (PB_INT i = 0; i < pbDictLength(relayedLevel.get()); i++)
        tr___SystemMarkRelayRelayed(reinterpret_cast<trMark *>(relayedLevel->items[i].key), s, props, links);
}

}  // namespace

extern "C" {

tr___SystemLinkRecord *tr___SystemLinkRecordCreate(void)
{
    tr___SystemLinkRecord *rec = linkRecordCreateObj();
    rec->timestamp = -1;
    rec->srcIdx = -1;
    rec->destIdx = -1;
    return rec;
}

tr___SystemLinkRecord *tr___SystemLinkRecordFrom(pbObj *obj)
{
    PB_ASSERT(obj && pbObjSort(obj) == &tr___sort_TR___SYSTEM_LINK_RECORD);
    return reinterpret_cast<tr___SystemLinkRecord *>(obj);
}

void tr___SystemStreamSetLink(PB_INT sourceIdx, pbString *srcAnnotation, PB_INT destIdx, pbString *destAnnotation,
                              PB_INT linkFlags)
{
    PB_ASSERT(trLinkFlagsValid( linkFlags ));
    auto props = pb::adopt(pbVectorCreate());
    auto links = pb::adopt(pbVectorCreate());
    tr::sys::Guard guard;
    PB_ASSERT(sourceIdx >= 0);
    PB_ASSERT(sourceIdx < tr___SystemStreamsArrayLength);
    PB_ASSERT(destIdx >= 0);
    PB_ASSERT(destIdx < tr___SystemStreamsArrayLength);
    tr___SystemStream *srcStream = tr___SystemStreamsArray[sourceIdx];
    tr___SystemStream *destStream = tr___SystemStreamsArray[destIdx];
    PB_ASSERT(srcStream);
    PB_ASSERT(srcStream->ident);
    PB_ASSERT(srcStream->title);
    PB_ASSERT(destStream);
    PB_ASSERT(destStream->ident);
    PB_ASSERT(destStream->title);
    PB_INT timestamp = pbTimestamp();

    if (srcAnnotation) {
        Slot slot = findSlot(srcStream, srcAnnotation);
        if (slot.link) {
            tr___SystemLinkEntry *thisLink = slot.link;
            if (!slot.outgoing) PB_ASSERT(thisLink->record->destIdx == sourceIdx);
            freeSlot(slot, timestamp, destIdx, destAnnotation);
        }
    }
    if (destAnnotation) {
        Slot slot = findSlot(destStream, destAnnotation);
        if (slot.link) {
            tr___SystemLinkEntry *thisLink = slot.link;
            if (!slot.outgoing) PB_ASSERT(thisLink->record->destIdx == destIdx);
            freeSlot(slot, timestamp, sourceIdx, srcAnnotation);
        }
    }

    tr___SystemLinkEntry *entry = takeEntry();
    tr___SystemLinkRecord *rec = entry->record;
    rec->timestamp = timestamp;
    rec->linkFlags = linkFlags;
    rec->srcIdx = sourceIdx;
    rec->srcAnnotation = srcAnnotation ? pbStringRetain(srcAnnotation) : nullptr;
    rec->destIdx = destIdx;
    rec->destAnnotation = destAnnotation ? pbStringRetain(destAnnotation) : nullptr;
    entry->srcPrev = srcStream->linkSrcLast;
    if (srcStream->linkSrcLast) srcStream->linkSrcLast->srcNext = entry;
    else srcStream->linkSrcFirst = entry;
    srcStream->linkSrcLast = entry;
    entry->destPrev = destStream->linkDestLast;
    if (destStream->linkDestLast) destStream->linkDestLast->destNext = entry;
    else destStream->linkDestFirst = entry;
    destStream->linkDestLast = entry;
    linkIndexAdd(srcStream, rec->srcAnnotation, entry);
    linkIndexAdd(destStream, rec->destAnnotation, entry);

    if (pbVectorLength(tr___SystemBackendsMarked)) {
        relayMarksOf(destStream, props.ptr(), links.ptr());
        relayMarksOf(srcStream, props.ptr(), links.ptr());
        // A stream newly marked by the relay has already collected the new link with its own.
        pbObj *recObj = reinterpret_cast<pbObj *>(rec);
        if (bothMarked(rec) && !pbVectorHasObj(links.get(), recObj, PB_FALSE)) pbVectorAppendObj(links.ptr(), recObj);
        tr::sys::sortByTimestamp(props.ptr());
        tr::sys::sortByTimestamp(links.ptr());
    }

    forEachBackend(tr___SystemBackendsAll, [&](tr___BackendImp *b) {
        tr___BackendImpStreamSetLink(b, timestamp, sourceIdx, srcAnnotation, destIdx, destAnnotation, linkFlags);
    });
    forEachBackend(tr___SystemBackendsMarked, [&](tr___BackendImp *b) {
        tr___SystemBackendSetPropertiesAndLinks(b, props.get(), links.get());
    });
}

void tr___SystemStreamDelLink(PB_INT idx, pbString *annotation)
{
    PB_ASSERT(annotation);
    tr::sys::Guard guard;
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx < tr___SystemStreamsArrayLength);
    tr___SystemStream *stream = tr___SystemStreamsArray[idx];
    PB_ASSERT(stream);
    PB_ASSERT(stream->ident);
    PB_ASSERT(stream->title);
    PB_INT timestamp = pbTimestamp();

    Slot slot = findSlot(stream, annotation);
    if (!slot.link) return;
    tr___SystemLinkEntry *thisLink = slot.link;
    if (!slot.outgoing) PB_ASSERT(thisLink->record->destIdx == idx);
    tr___SystemLinkRecord *rec = thisLink->record;
    if (rec->srcAnnotation) sendDelLink(rec, timestamp, rec->srcIdx, rec->srcAnnotation);
    if (rec->destAnnotation) sendDelLink(rec, timestamp, rec->destIdx, rec->destAnnotation);
    tr___SystemLinkFree(thisLink);
}

void tr___SystemLinkFree(tr___SystemLinkEntry *link)
{
    PB_ASSERT(link->record->srcIdx >= 0);
    PB_ASSERT(link->record->srcIdx < tr___SystemStreamsArrayLength);
    PB_ASSERT(link->record->destIdx >= 0);
    PB_ASSERT(link->record->destIdx < tr___SystemStreamsArrayLength);
    tr___SystemStream *srcStream = tr___SystemStreamsArray[link->record->srcIdx];
    tr___SystemStream *destStream = tr___SystemStreamsArray[link->record->destIdx];
    PB_ASSERT(srcStream);
    PB_ASSERT(srcStream->ident);
    PB_ASSERT(destStream);
    PB_ASSERT(destStream->ident);
    tr___SystemLinkRecord *rec = link->record;
    linkIndexRemove(srcStream, rec->srcAnnotation, link);
    linkIndexRemove(destStream, rec->destAnnotation, link);

    rec->srcIdx = -1;
    rec->timestamp = -1;
    rec->linkFlags = 0;
    pb::replace(&rec->srcAnnotation, nullptr);
    if (link->srcPrev) link->srcPrev->srcNext = link->srcNext;
    else srcStream->linkSrcFirst = link->srcNext;
    if (link->srcNext) link->srcNext->srcPrev = link->srcPrev;
    else srcStream->linkSrcLast = link->srcPrev;

    rec->destIdx = -1;
    pb::replace(&rec->destAnnotation, nullptr);
    if (link->destPrev) link->destPrev->destNext = link->destNext;
    else destStream->linkDestFirst = link->destNext;
    if (link->destNext) link->destNext->destPrev = link->destPrev;
    else destStream->linkDestLast = link->destPrev;
    link->srcPrev = link->srcNext = link->destPrev = link->destNext = nullptr;

    if (tr___SystemLinksFreeLength >= TR_LINKS_FREE_MAX) {
        pbObjRelease(reinterpret_cast<pbObj *>(rec));
        pbMemFree(link);
        return;
    }
    link->srcPrev = tr___SystemLinksFreeLast;
    if (tr___SystemLinksFreeLast) tr___SystemLinksFreeLast->srcNext = link;
    else tr___SystemLinksFreeFirst = link;
    tr___SystemLinksFreeLast = link;
    tr___SystemLinksFreeLength++;
}

void tr___SystemLinksFreeAll(void)
{
    while (tr___SystemLinksFreeFirst) {
        tr___SystemLinkEntry *entry = tr___SystemLinksFreeFirst;
        tr___SystemLinksFreeFirst = entry->srcNext;
        pbObjRelease(reinterpret_cast<pbObj *>(entry->record));
        pbMemFree(entry);
    }
    tr___SystemLinksFreeLast = nullptr;
    tr___SystemLinksFreeLength = 0;
}

}  // extern "C"
