/* Trace anchors. */
#include "tr/tr_anchor.h"

#include <stdarg.h>

#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_ref.h"
#include "tr/tr_stream.h"
#include "tr/tr_stream_internal.h"
#include "tr/tr_system.h"
#include "tr/tr_system_private.h"

// Holds one end of a stream link until the other end is known. The creating functions turn their
// annotation into an owned reference, null when there is none, and hand it to create; the
// completing ones do the same and hand it to complete. Completion claims the anchor with an atomic
// flag, takes its stream and annotation out and sets the link, with source and destination chosen
// by the anchor's direction. Since both fields are then null, the later free has no slot to empty.
struct trAnchor {
    // Stays first: anchorFree casts the pbObj pointer straight to trAnchor.
    pbObj obj;
    int32_t completed;
    // Retained from creation to completion, null afterwards.
    trStream *stream;
    pbString *annotation;
    PB_INT flags;
};

/* The flag's old value; it becomes desired only when it was expected. */
#define PB___ATOMIC_BOOL_COMPARE_EXCHANGE(ptr, expected, desired) boolCompareExchange((ptr), (expected), (desired))

namespace {

// On failure the builtin writes the flag's current value into expected; on success expected
// already equals the old value. With the flag at false, a false-to-true call returns false, and a
// second one returns true.
PB_BOOL boolCompareExchange(int32_t *flag, PB_BOOL expected, PB_BOOL desired)
{
    __atomic_compare_exchange_n(flag, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    return expected;
}

// An unannotated anchor skips the unlink call, as does a completed one, whose stream is already
// null. The call comes before the replaces, since it reads both fields.
void anchorFree(pbObj *obj)
{
    trAnchor *anchor = (trAnchor *)obj;
    // Dropped uncompleted: its annotated slot at its stream is emptied.
    if (anchor->stream && anchor->annotation)
        tr___SystemStreamDelLink(tr___StreamIndex(anchor->stream), anchor->annotation);
    pb::replace(&anchor->stream, nullptr);
    pb::replace(&anchor->annotation, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(tr, TR_ANCHOR, trAnchor, trAnchor, anchorFree, nullptr, nullptr);

namespace {

// Takes over the annotation reference; the stream is retained separately, so the caller keeps its
// own reference.
trAnchor *create(trStream *trs, PB_INT anchorFlags, pb::Ref<pbString> annotation)
{
    PB_ASSERT(trs);
    PB_ASSERT(trAnchorFlagsValid( anchorFlags ));
    trAnchor *anchor = trAnchorCreateObj();
    anchor->stream = trStreamRetain(trs);
    anchor->annotation = annotation.release();
    anchor->flags = anchorFlags;
    return anchor;
}

void complete(trAnchor *anchor, trStream *trs, pb::Ref<pbString> annotation)
{
    PB_ASSERT(anchor);
    PB_ASSERT(trs);
    // The exchange both tests and claims: of two threads completing the same anchor, one sees
    // false and goes on, the other sees true and aborts before touching the fields.
    PB_ASSERT(!PB___ATOMIC_BOOL_COMPARE_EXCHANGE( &anchor->completed, PB_FALSE, PB_TRUE ));
    // The anchor's references move into locals, which keep stream and text alive through the link
    // call. The fields must be cleared, or anchorFree would act on them a second time and empty
    // the slot just linked.
    pb::Ref<trStream> stream = pb::adopt(anchor->stream);
    pb::Ref<pbString> anchorAnnotation = pb::adopt(anchor->annotation);
    anchor->stream = nullptr;
    anchor->annotation = nullptr;
    // Strips the direction bits, which are not part of a link flag: 17 (incoming, forward) becomes
    // 1.
    const PB_INT linkFlags = anchor->flags & 7;
    // Outgoing makes the anchor's stream the source; otherwise it is the destination and trs the
    // source.
    if (anchor->flags & TR_ANCHOR_FLAG_OUTGOING)
        tr___SystemStreamSetLink(tr___StreamIndex(stream.get()), anchorAnnotation.get(), tr___StreamIndex(trs),
                                 annotation.get(), linkFlags);
    else
        tr___SystemStreamSetLink(tr___StreamIndex(trs), annotation.get(), tr___StreamIndex(stream.get()),
                                 anchorAnnotation.get(), linkFlags);
}

/* A null text is no annotation, as with the pbString forms. */
pb::Ref<pbString> annotationOf(const char *text, PB_INT length)
{
    return text ? pb::adopt(pbStringCreateFromCstr(text, length)) : nullptr;
}

pb::Ref<pbString> annotationOf(const PB_CHAR *text, PB_INT length)
{
    return text ? pb::adopt(pbStringCreateFromWcstr(text, length)) : nullptr;
}

}  // namespace

extern "C" {

trAnchor *trAnchorCreate(trStream *trs, PB_INT anchorFlags) { return create(trs, anchorFlags, nullptr); }

trAnchor *trAnchorCreateWithAnnotation(trStream *trs, PB_INT anchorFlags, pbString *annotation)
{
    // The extra reference is the one create takes over; the caller's stays with the caller.
    return create(trs, anchorFlags, pb::retain(annotation));
}

trAnchor *trAnchorCreateWithAnnotationCstr(trStream *trs, PB_INT anchorFlags, const char *annotation,
                                           PB_INT length)
{
    return create(trs, anchorFlags, annotationOf(annotation, length));
}

trAnchor *trAnchorCreateWithAnnotationWcstr(trStream *trs, PB_INT anchorFlags, const PB_CHAR *annotation,
                                            PB_INT length)
{
    return create(trs, anchorFlags, annotationOf(annotation, length));
}

trAnchor *trAnchorCreateWithAnnotationFormat(trStream *trs, PB_INT anchorFlags, pbString *format, ...)
{
    va_list args;
    va_start(args, format);
    pb::Ref<pbString> annotation = pb::adopt(pbStringCreateFromFormatArgList(format, args));
    va_end(args);
    return create(trs, anchorFlags, std::move(annotation));
}

trAnchor *trAnchorCreateWithAnnotationFormatCstr(trStream *trs, PB_INT anchorFlags, const char *format,
                                                 PB_INT length, ...)
{
    va_list args;
    // The variable arguments start after length, the last named parameter, not after format.
    va_start(args, length);
    pb::Ref<pbString> annotation = pb::adopt(pbStringCreateFromFormatCstrArgList(format, length, args));
    va_end(args);
    return create(trs, anchorFlags, std::move(annotation));
}

trAnchor *trAnchorCreateWithAnnotationFormatWcstr(trStream *trs, PB_INT anchorFlags, const PB_CHAR *format,
                                                  PB_INT length, ...)
{
    va_list args;
    va_start(args, length);
    pb::Ref<pbString> annotation = pb::adopt(pbStringCreateFromFormatWcstrArgList(format, length, args));
    va_end(args);
    return create(trs, anchorFlags, std::move(annotation));
}

void trAnchorComplete(trAnchor *anchor, trStream *trs) { complete(anchor, trs, nullptr); }

void trAnchorCompleteWithAnnotation(trAnchor *anchor, trStream *trs, pbString *annotation)
{
    complete(anchor, trs, pb::retain(annotation));
}

void trAnchorCompleteWithAnnotationCstr(trAnchor *anchor, trStream *trs, const char *annotation, PB_INT length)
{
    complete(anchor, trs, annotationOf(annotation, length));
}

void trAnchorCompleteWithAnnotationWcstr(trAnchor *anchor, trStream *trs, const PB_CHAR *annotation,
                                         PB_INT length)
{
    complete(anchor, trs, annotationOf(annotation, length));
}

void trAnchorCompleteWithAnnotationFormat(trAnchor *anchor, trStream *trs, pbString *format, ...)
{
    va_list args;
    va_start(args, format);
    pb::Ref<pbString> annotation = pb::adopt(pbStringCreateFromFormatArgList(format, args));
    va_end(args);
    // The formatted text is handed over, so its reference ends with the completion.
    complete(anchor, trs, std::move(annotation));
}

void trAnchorCompleteWithAnnotationFormatCstr(trAnchor *anchor, trStream *trs, const char *format, PB_INT length,
                                              ...)
{
    va_list args;
    va_start(args, length);
    pb::Ref<pbString> annotation = pb::adopt(pbStringCreateFromFormatCstrArgList(format, length, args));
    va_end(args);
    complete(anchor, trs, std::move(annotation));
}

void trAnchorCompleteWithAnnotationFormatWcstr(trAnchor *anchor, trStream *trs, const PB_CHAR *format,
                                               PB_INT length, ...)
{
    va_list args;
    va_start(args, length);
    pb::Ref<pbString> annotation = pb::adopt(pbStringCreateFromFormatWcstrArgList(format, length, args));
    va_end(args);
    complete(anchor, trs, std::move(annotation));
}

}  // extern "C"
