/* Marks in the trace system: explicit marks on streams, their relay along links by link flag, the
   clearing of relayed copies, and the marked flag that marked-only backends follow. The relay walks
   depth-first with a work stack of its own, so a long chain of links cannot exhaust a thread's stack. */
#include <vector>

#include "tr/tr_anchor_flags.h"
#include "pb/sys/pb_timestamp.h"
#include "tr/tr_mark_private.h"
#include "tr/tr_system_private.h"

using tr::sys::forEachBackend;

namespace {

pbDict **levelSet(tr___SystemStream *s, PB_INT level)
{
    return level == TR___SYSTEM_MARK_LEVEL_EXPLICIT ? &s->marksExplicitLevel : &s->marksRelayedLevel;
}

/* Appends the records a newly marked stream brings to the marked-only backends: its properties and
   its links whose other stream is marked. */
void collectRecords(tr___SystemStream *s, pbVector **optPropRecs, pbVector **optLinkRecs)
{
    if (optPropRecs) tr::sys::appendPropertyRecords(s, optPropRecs);
    if (!optLinkRecs) return;
    for (tr___SystemLinkEntry *l = s->linkSrcFirst; l; l = l->srcNext)
        if (tr___SystemStreamsArray[l->record->destIdx]->marked)
            pbVectorAppendObj(optLinkRecs, reinterpret_cast<pbObj *>(l->record));
    for (tr___SystemLinkEntry *l = s->linkDestFirst; l; l = l->destNext)
        if (tr___SystemStreamsArray[l->record->srcIdx]->marked)
            pbVectorAppendObj(optLinkRecs, reinterpret_cast<pbObj *>(l->record));
}

/* Puts the mark on a stream at a level (steps before the relay). True when the relay goes on from
   there: the mark is new at that level and a marked-only backend is registered. */
bool enter(trMark *mark, PB_INT level, tr___SystemStream *s, pbVector **optPropRecs, pbVector **optLinkRecs)
{
    pbDict **set = levelSet(s, level);
    if (pbDictHasObjKey(*set, trMarkObj(mark))) return false;
    pbDictSetObjKey(set, trMarkObj(mark), trMarkObj(mark));
    bool newlyMarked = !s->marked;
    if (newlyMarked) {
        s->marked = PB_TRUE;
        forEachBackend(tr___SystemBackendsMarked, [&](tr___BackendImp *b) {
            tr___BackendImpStreamStart(b, s->startTimestamp, s->idx, s->ident, s->title);
        });
    }
    // Marks spread only while a marked-only backend is registered.
    if (!pbVectorLength(tr___SystemBackendsMarked)) return false;
    if (newlyMarked) collectRecords(s, optPropRecs, optLinkRecs);
    return true;
}

/* One stream whose links the relay is walking: first its incoming list, then its outgoing list. */
struct Frame {
    tr___SystemStream *stream;
    PB_INT level;
    bool incoming;
    tr___SystemLinkEntry *next;
};

Frame frameFor(tr___SystemStream *s, PB_INT level) { return {s, level, true, s->linkDestFirst}; }

/* The next step of a frame: the stream and level the mark goes to over the frame's next link that
   carries it, or false when the frame's links are done. */
bool nextTarget(Frame &f, tr___SystemStream **target, PB_INT *targetLevel)
{
    bool atExplicit = f.level == TR___SYSTEM_MARK_LEVEL_EXPLICIT;
    for (;;) {
        if (!f.next) {
            if (!f.incoming) return false;
            f.incoming = false;
            f.next = f.stream->linkSrcFirst;
            continue;
        }
        tr___SystemLinkEntry *link = f.next;
        PB_INT flags = link->record->linkFlags;
        bool bidirectional = flags == TR_LINK_FLAG_BIDIRECTIONAL;
        if (f.incoming) {
            f.next = link->destNext;
            // Backward over flags 2 and 4; a bidirectional link keeps an explicit level.
            if (flags == TR_LINK_FLAG_FORWARD) continue;
            *target = tr___SystemStreamLive(link->record->srcIdx);
        } else {
            f.next = link->srcNext;
            // Forward over flags 1 and 4, and over flag 2 from the explicit level only.
            if (flags == TR_LINK_FLAG_BACKWARD && !atExplicit) continue;
            *target = tr___SystemStreamLive(link->record->destIdx);
        }
        *targetLevel = atExplicit && bidirectional ? TR___SYSTEM_MARK_LEVEL_EXPLICIT : TR___SYSTEM_MARK_LEVEL_RELAYED;
        return true;
    }
}

/* Depth first from a stream that holds the mark at a level: each link's far stream is marked and
   walked completely before the next link, as a recursion would, but on a heap stack. */
void relay(trMark *mark, tr___SystemStream *from, PB_INT level, pbVector **optPropRecs, pbVector **optLinkRecs)
{
    std::vector<Frame> stack{frameFor(from, level)};
    while (!stack.empty()) {
        tr___SystemStream *target;
        PB_INT targetLevel;
        if (!nextTarget(stack.back(), &target, &targetLevel)) {
            stack.pop_back();
            continue;
        }
        if (enter(mark, targetLevel, target, optPropRecs, optLinkRecs)) stack.push_back(frameFor(target, targetLevel));
    }
}

void assertRecordVectors(pbVector **optPropRecs, pbVector **optLinkRecs)
{
    PB_ASSERT(!optPropRecs || *optPropRecs);
    PB_ASSERT(!optLinkRecs || *optLinkRecs);
}

bool unmarked(tr___SystemStream *s)
{
    return !pbDictLength(s->marksExplicit) && !pbDictLength(s->marksExplicitLevel) &&
           !pbDictLength(s->marksRelayedLevel);
}

void sendMarkedEnd(tr___SystemStream *s, PB_INT timestamp)
{
    s->marked = PB_FALSE;
    forEachBackend(tr___SystemBackendsMarked,
                   [&](tr___BackendImp *b) { tr___BackendImpStreamEnd(b, timestamp, s->idx); });
}

}  // namespace

extern "C" {

void tr___SystemMarkSet(trMark *mark, PB_INT level, tr___SystemStream *stream, pbVector **optPropRecs,
                        pbVector **optLinkRecs)
{
    assertRecordVectors(optPropRecs, optLinkRecs);
    if (enter(mark, level, stream, optPropRecs, optLinkRecs)) relay(mark, stream, level, optPropRecs, optLinkRecs);
}

void tr___SystemMarkRelayExplicit(trMark *mark, tr___SystemStream *stream, pbVector **optPropRecs,
                                  pbVector **optLinkRecs)
{
    assertRecordVectors(optPropRecs, optLinkRecs);
    relay(mark, stream, TR___SYSTEM_MARK_LEVEL_EXPLICIT, optPropRecs, optLinkRecs);
}

void tr___SystemMarkRelayRelayed(trMark *mark, tr___SystemStream *stream, pbVector **optPropRecs,
                                 pbVector **optLinkRecs)
{
    assertRecordVectors(optPropRecs, optLinkRecs);
    relay(mark, stream, TR___SYSTEM_MARK_LEVEL_RELAYED, optPropRecs, optLinkRecs);
}

void tr___SystemMarkClearRelayed(trMark *mark)
{
    PB_INT timestamp = pbTimestamp();
    for (tr___SystemStream *stream = tr___SystemStreamsUsedFirst; stream; stream = stream->next) {
        if (!stream->marked) continue;
        PB_ASSERT(!pbDictHasObjKey( stream->marksExplicit, trMarkObj( mark ) ));
        pbDictDelObjKey(&stream->marksExplicitLevel, trMarkObj(mark));
        pbDictDelObjKey(&stream->marksRelayedLevel, trMarkObj(mark));
        if (unmarked(stream)) sendMarkedEnd(stream, timestamp);
    }
}

void tr___SystemStreamSetExplicitMark(PB_INT idx, trMark *mark)
{
    PB_ASSERT(mark);
    auto props = pb::adopt(pbVectorCreate());
    auto links = pb::adopt(pbVectorCreate());
    tr::sys::Guard guard;
    tr___SystemStream *thisStream = tr___SystemStreamLive(idx);
    PB_ASSERT(!pbDictHasObjKey( thisStream->marksExplicit, trMarkObj( mark ) ));
    pbDictSetObjKey(&thisStream->marksExplicit, trMarkObj(mark), trMarkObj(mark));
    tr___MarkExplicitIncrement(mark);
    tr___SystemMarkSet(mark, TR___SYSTEM_MARK_LEVEL_EXPLICIT, thisStream, props.ptr(), links.ptr());
    tr::sys::sortByTimestamp(props.ptr());
    tr::sys::sortByTimestamp(links.ptr());
    forEachBackend(tr___SystemBackendsMarked, [&](tr___BackendImp *b) {
        tr___SystemBackendSetPropertiesAndLinks(b, props.get(), links.get());
    });
}

void tr___SystemStreamDelExplicitMark(PB_INT idx, trMark *mark)
{
    PB_ASSERT(mark);
    PB_INT timestamp = pbTimestamp();
    tr::sys::Guard guard;
    tr___SystemStream *thisStream = tr___SystemStreamLive(idx);
    if (!pbDictHasObjKey(thisStream->marksExplicit, trMarkObj(mark))) return;
    // The sets hold the references; keep one while the mark leaves them.
    auto keep = pb::retain(mark);
    pbDictDelObjKey(&thisStream->marksExplicit, trMarkObj(mark));
    pbDictDelObjKey(&thisStream->marksExplicitLevel, trMarkObj(mark));
    if (tr___MarkExplicitDecrement(mark) == 0) tr___SystemMarkClearRelayed(mark);
    if (thisStream->marked && unmarked(thisStream)) sendMarkedEnd(thisStream, timestamp);
}

PB_BOOL tr___SystemStreamHasExplicitMark(PB_INT idx, trMark *mark)
{
    PB_ASSERT(mark);
    tr::sys::Guard guard;
    return pbDictHasObjKey(tr___SystemStreamLive(idx)->marksExplicitLevel, trMarkObj(mark));
}

PB_BOOL tr___SystemStreamHasRelayedMark(PB_INT idx, trMark *mark)
{
    PB_ASSERT(mark);
    tr::sys::Guard guard;
    return pbDictHasObjKey(tr___SystemStreamLive(idx)->marksRelayedLevel, trMarkObj(mark));
}

}  // extern "C"
