/* The record of one registered sort. Every call that takes an object checks that it is of the
   record's sort, then calls the callback with the user data first and the flags as 0 or 1. */
#include "cs/sort/cs_sort_record.h"
#include "cs/sort/cs_sort_record_private.h"

#include "pb/runtime/pb_obj.h"
#include "pb/sys/pb_abort.h"

// Keeps what one registration supplied and forwards calls to it. Creation retains the sort and the
// user data, the free function gives both back, and no field is written in between, so a caller
// that holds a reference can use the record without a lock. Each forwarding function first asserts
// its arguments, then calls the matching callback; a missing callback gives null or does nothing,
// so a sort may be registered with just some of them.
struct cs___SortRecord {
    pbObj obj;
    struct pbSort *pbSort;
    csSortTryCreateFunc tryCreateFunc;
    csSortConfigFunc configFunc;
    csSortSetConfigFunc setConfigFunc;
    csSortNormalizeConfigFunc normalizeConfigFunc;
    csSortStatusFunc statusFunc;
    csSortTraceCompleteAnchorFunc traceCompleteAnchorFunc;
    pbObj *userData;
};

namespace {

// The sort is released without a check because creation asserts and retains it; the user data may
// have been null.
void sortRecordFree(pbObj *obj)
{
    cs___SortRecord *rec = cs___SortRecordFrom(obj);
    pbSortRelease(rec->pbSort);
    if (rec->userData) pbObjRelease(rec->userData);
}

// Callers may pass a nonzero value other than 1; a callback that compares with PB_TRUE would then
// go wrong, so a 2 is passed on as PB_TRUE.
PB_BOOL flag(PB_BOOL b) { return b ? PB_TRUE : PB_FALSE; }

}  // namespace

PB_TYPE_DEFINE(cs, CS___SORT_RECORD, cs___SortRecord, cs___SortRecord, sortRecordFree, nullptr, nullptr);

extern "C" {

cs___SortRecord *cs___SortRecordCreate(pbSort *sort, csSortTryCreateFunc tryCreateFunc, csSortConfigFunc configFunc,
                                       csSortSetConfigFunc setConfigFunc,
                                       csSortNormalizeConfigFunc normalizeConfigFunc, csSortStatusFunc statusFunc,
                                       csSortTraceCompleteAnchorFunc traceCompleteAnchorFunc, pbObj *userData)
{
    PB_ASSERT(sort);
    cs___SortRecord *rec = cs___SortRecordCreateObj();
    rec->pbSort = pbSortRetain(sort);
    rec->tryCreateFunc = tryCreateFunc;
    rec->configFunc = configFunc;
    rec->setConfigFunc = setConfigFunc;
    rec->normalizeConfigFunc = normalizeConfigFunc;
    rec->statusFunc = statusFunc;
    rec->traceCompleteAnchorFunc = traceCompleteAnchorFunc;
    // With null user data the field is left as the new object has it, and both the free function
    // and the callbacks see null.
    if (userData) rec->userData = pbObjRetain(userData);
    return rec;
}

// The result is borrowed: it is not retained here and stays valid only while the record does.
pbSort *cs___SortRecordPbSort(cs___SortRecord *rec)
{
    PB_ASSERT(rec);
    return rec->pbSort;
}

pbObj *cs___SortRecordTryCreate(cs___SortRecord *rec, pbStore *optionalConfig, trAnchor *optionalAnchor)
{
    PB_ASSERT(rec);
    // Null can mean that no callback is registered or that the callback made no object; the caller
    // can't tell the two apart.
    return rec->tryCreateFunc ? rec->tryCreateFunc(rec->userData, optionalConfig, optionalAnchor) : nullptr;
}

pbStore *cs___SortRecordConfig(cs___SortRecord *rec, pbObj *object, PB_BOOL full, PB_BOOL includePrivateData)
{
    PB_ASSERT(rec);
    PB_ASSERT(object);
    // Sorts are compared by pointer. SortBackendCallbacks casts the object to its own type without
    // a further check, so this assertion keeps an object of another sort from being read as the
    // wrong struct.
    PB_ASSERT(pbObjSort( object ) == rec->pbSort);
    return rec->configFunc ? rec->configFunc(rec->userData, object, flag(full), flag(includePrivateData)) : nullptr;
}

void cs___SortRecordSetConfig(cs___SortRecord *rec, pbObj *object, pbStore *config)
{
    PB_ASSERT(rec);
    PB_ASSERT(object);
    PB_ASSERT(pbObjSort( object ) == rec->pbSort);
    PB_ASSERT(config);
    // Without a callback the configuration is dropped silently, and the caller gets no sign of it.
    if (rec->setConfigFunc) rec->setConfigFunc(rec->userData, object, config);
}

// No object is involved, so there is no sort to check. A null result is passed on as it is;
// csSortNormalizeConfig turns it into an empty store.
pbStore *cs___SortRecordNormalizeConfig(cs___SortRecord *rec, pbStore *config, PB_BOOL full,
                                        PB_BOOL includePrivateData)
{
    PB_ASSERT(rec);
    PB_ASSERT(config);
    return rec->normalizeConfigFunc
               ? rec->normalizeConfigFunc(rec->userData, config, flag(full), flag(includePrivateData))
               : nullptr;
}

csStatus *cs___SortRecordStatus(cs___SortRecord *rec, pbObj *object)
{
    PB_ASSERT(rec);
    PB_ASSERT(object);
    PB_ASSERT(pbObjSort( object ) == rec->pbSort);
    return rec->statusFunc ? rec->statusFunc(rec->userData, object) : nullptr;
}

void cs___SortRecordTraceCompleteAnchor(cs___SortRecord *rec, pbObj *object, trAnchor *anchor)
{
    PB_ASSERT(rec);
    PB_ASSERT(object);
    PB_ASSERT(pbObjSort( object ) == rec->pbSort);
    PB_ASSERT(anchor);
    if (rec->traceCompleteAnchorFunc) rec->traceCompleteAnchorFunc(rec->userData, object, anchor);
}

}  // extern "C"
