/* The backend record and its call wrappers. The wrappers check what the trace system hands over, so a
   fault in the system shows at the call rather than inside a backend. */
#include "tr/tr_backend_private.h"

#include "pb/base/pb_name.h"
#include "tr/tr_anchor_flags.h"

namespace {

// Keeps a backend's functions with their closure and calls them for the trace system. Creation
// refuses a record with a function missing, so the wrappers call through the pointers without
// testing them. Each wrapper asserts on its arguments and then passes the closure first, followed
// by the rest, unchanged apart from the high-volume flag. The record owns one reference to the
// closure, from creation until its free.
void backendImpFree(pbObj *obj)
{
    auto *imp = (tr___BackendImp *)obj;
    if (imp->closure) pbObjRelease(imp->closure);
}

}  // namespace

PB_TYPE_DEFINE(tr, TR___BACKEND_IMP, tr___BackendImp, tr___BackendImp, backendImpFree, nullptr, nullptr);

extern "C" {

tr___BackendImp *tr___BackendImpCreate(trBackendStartFunc startFunc, trBackendEndFunc endFunc,
                                       trBackendTimeSyncFunc timeSyncFunc,
                                       trBackendStreamStartFunc streamStartFunc,
                                       trBackendStreamEndFunc streamEndFunc,
                                       trBackendStreamSetPropertyFunc streamSetPropertyFunc,
                                       trBackendStreamDelPropertyFunc streamDelPropertyFunc,
                                       trBackendStreamMessageFunc streamMessageFunc,
                                       trBackendStreamSetLinkFunc streamSetLinkFunc,
                                       trBackendStreamDelLinkFunc streamDelLinkFunc,
                                       trBackendToolSpecificDataFunc toolSpecificDataFunc, pbObj *closure)
{
    // All eleven are checked before the object exists, so a failed check leaves no half-filled
    // record; a backend with no interest in an event still has to supply a function for it.
    PB_ASSERT(startFunc);
    PB_ASSERT(endFunc);
    PB_ASSERT(timeSyncFunc);
    PB_ASSERT(streamStartFunc);
    PB_ASSERT(streamEndFunc);
    PB_ASSERT(streamSetPropertyFunc);
    PB_ASSERT(streamDelPropertyFunc);
    PB_ASSERT(streamMessageFunc);
    PB_ASSERT(streamSetLinkFunc);
    PB_ASSERT(streamDelLinkFunc);
    PB_ASSERT(toolSpecificDataFunc);

    tr___BackendImp *imp = tr___BackendImpCreateObj();
    imp->startFunc = startFunc;
    imp->endFunc = endFunc;
    imp->timeSyncFunc = timeSyncFunc;
    imp->streamStartFunc = streamStartFunc;
    imp->streamEndFunc = streamEndFunc;
    imp->streamSetPropertyFunc = streamSetPropertyFunc;
    imp->streamDelPropertyFunc = streamDelPropertyFunc;
    imp->streamMessageFunc = streamMessageFunc;
    imp->streamSetLinkFunc = streamSetLinkFunc;
    imp->streamDelLinkFunc = streamDelLinkFunc;
    imp->toolSpecificDataFunc = toolSpecificDataFunc;
    // Without a closure the functions receive null as their first argument.
    imp->closure = closure ? pbObjRetain(closure) : nullptr;
    return imp;
}

PB_INT tr___BackendImpStart(tr___BackendImp *imp, pbIdentifier *ident)
{
    PB_ASSERT(imp);
    PB_ASSERT(ident);
    // Bits beyond the two known flags are dropped: 7 comes back as 3, 4 as 0.
    return imp->startFunc(imp->closure, ident) & 3;
}

void tr___BackendImpEnd(tr___BackendImp *imp)
{
    PB_ASSERT(imp);
    imp->endFunc(imp->closure);
}

void tr___BackendImpTimeSync(tr___BackendImp *imp, PB_INT timestamp, pbTime *tm, PB_INT utcOffset)
{
    PB_ASSERT(imp);
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(tm);
    // Both ends are included and negative offsets are allowed: -86400 passes, 86401 aborts.
    PB_ASSERT(utcOffset >= -86400 && utcOffset <= 86400);
    imp->timeSyncFunc(imp->closure, timestamp, tm, utcOffset);
}

void tr___BackendImpStreamStart(tr___BackendImp *imp, PB_INT timestamp, PB_INT idx, pbIdentifier *ident,
                                pbString *title)
{
    PB_ASSERT(imp);
    PB_ASSERT(timestamp >= 0);
    // Index 0 is a valid slot; negative ones are refused.
    PB_ASSERT(idx >= 0);
    PB_ASSERT(ident);
    PB_ASSERT(title);
    imp->streamStartFunc(imp->closure, timestamp, idx, ident, title);
}

void tr___BackendImpStreamEnd(tr___BackendImp *imp, PB_INT timestamp, PB_INT idx)
{
    PB_ASSERT(imp);
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(idx >= 0);
    imp->streamEndFunc(imp->closure, timestamp, idx);
}

void tr___BackendImpStreamSetProperty(tr___BackendImp *imp, PB_INT timestamp, PB_INT idx, pbString *prop,
                                      trPropertyValue *value)
{
    PB_ASSERT(imp);
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(prop);
    // Null cannot stand for removal; tr___BackendImpStreamDelProperty reports that.
    PB_ASSERT(value);
    imp->streamSetPropertyFunc(imp->closure, timestamp, idx, prop, value);
}

void tr___BackendImpStreamDelProperty(tr___BackendImp *imp, PB_INT timestamp, PB_INT idx, pbString *prop)
{
    PB_ASSERT(imp);
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(prop);
    imp->streamDelPropertyFunc(imp->closure, timestamp, idx, prop);
}

void tr___BackendImpStreamMessage(tr___BackendImp *imp, PB_INT timestamp, PB_INT idx, PB_BOOL highVolume,
                                  pbBuffer *payload, pbString *text)
{
    PB_ASSERT(imp);
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(text);
    // Any nonzero flag reaches the backend as PB_TRUE, so it may compare with that directly. The
    // payload is passed unchecked, so a backend must be ready for null, while the text is
    // required.
    imp->streamMessageFunc(imp->closure, timestamp, idx, highVolume ? PB_TRUE : PB_FALSE, payload, text);
}

// The annotations are passed on without a check, so either may be null: an unannotated anchor
// gives the trace system null for its end.
void tr___BackendImpStreamSetLink(tr___BackendImp *imp, PB_INT timestamp, PB_INT sourceIdx,
                                  pbString *srcAnnotation, PB_INT destIdx, pbString *destAnnotation,
                                  PB_INT linkFlags)
{
    PB_ASSERT(imp);
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(sourceIdx >= 0);
    PB_ASSERT(destIdx >= 0);
    // One link flag and nothing else: 4 passes, 0 and 3 abort, and so does 9, which still has an
    // anchor's direction bit.
    PB_ASSERT(trLinkFlagsValid( linkFlags ));
    imp->streamSetLinkFunc(imp->closure, timestamp, sourceIdx, srcAnnotation, destIdx, destAnnotation,
                           linkFlags);
}

void tr___BackendImpStreamDelLink(tr___BackendImp *imp, PB_INT timestamp, PB_INT idx, pbString *annotation)
{
    PB_ASSERT(imp);
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(idx >= 0);
    // Unlike when a link is set, the annotation is required: with the index it names the slot to
    // empty.
    PB_ASSERT(annotation);
    imp->streamDelLinkFunc(imp->closure, timestamp, idx, annotation);
}

void tr___BackendImpToolSpecificData(tr___BackendImp *imp, pbString *toolIdentifier, pbString *function,
                                     pbBuffer *argument)
{
    PB_ASSERT(imp);
    PB_ASSERT(toolIdentifier);
    PB_ASSERT(function);
    // Comes after the null tests, since the name check works on the string itself.
    PB_ASSERT(pbNameCamelCaseOk( toolIdentifier, PB_TRUE ));
    PB_ASSERT(pbNameCamelCaseOk( function, PB_TRUE ));
    // No timestamp or stream index goes along, and argument may be null.
    imp->toolSpecificDataFunc(imp->closure, toolIdentifier, function, argument);
}

}  // extern "C"
