/* Object records: a copy-on-write value with the booleans kept as 0 or 1. */
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_record_private.h"

#include "pb/base/pb_identifier.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/object/cs_object.h"
#include "tr/tr_anchor.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_mark.h"
#include "tr/tr_stream.h"

// Holds a name, an object and the settings kept with them. The constructors take their own
// references, and the getters of name, object, comment and metaData hand out new ones for the
// caller to release. Each setter first gets a writable record from editable, then changes one
// field in it. Name, object and metaData are filled at creation and their setters abort on null,
// so the code uses them unchecked; in a finished record only the comment may be null.
struct csObjectRecord {
    pbObj obj;
    pbString *name;
    pbObj *object;
    PB_BOOL visible;
    PB_BOOL isProtected;
    PB_BOOL trMark;
    pbString *comment;
    pbStore *metaData;
};

namespace {

void objectRecordFree(pbObj *obj)
{
    csObjectRecord *rec = csObjectRecordFrom(obj);
    if (rec->name) pbStringRelease(rec->name);
    if (rec->object) pbObjRelease(rec->object);
    if (rec->comment) pbStringRelease(rec->comment);
    if (rec->metaData) pbStoreRelease(rec->metaData);
}

// Any non-zero argument is stored as PB_TRUE, so a caller's 4 reads back the same as a 1.
PB_BOOL normalized(PB_BOOL b) { return b ? PB_TRUE : PB_FALSE; }

// Gives the setters a record they may write to. When a copy is made, *rec points to the copy
// afterwards, which is why setters take the address; callers must go on with *rec and not with a
// pointer they saved before.
csObjectRecord *editable(csObjectRecord **rec)
{
    PB_ASSERT(rec);
    PB_ASSERT(*rec);
    return pb::makePrivate(rec, csObjectRecordCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_OBJECT_RECORD, csObjectRecord, csObjectRecord, objectRecordFree, nullptr, nullptr);

extern "C" {

csObjectRecord *csObjectRecordCreate(pbString *name, pbObj *object)
{
    PB_ASSERT(name);
    PB_ASSERT(csObjectRecordNameOk( name ));
    PB_ASSERT(object);
    csObjectRecord *rec = csObjectRecordCreateObj();
    rec->name = pbStringRetain(name);
    rec->object = pbObjRetain(object);
    // Set by hand because it is the one flag that starts true; isProtected, trMark and comment
    // stay as the new object has them.
    rec->visible = PB_TRUE;
    // An empty store instead of null lets the getter and csObjectRecordCreateFrom retain it
    // without a check.
    rec->metaData = pbStoreCreate();
    return rec;
}

csObjectRecord *csObjectRecordCreateWithRandomName(pbObj *object)
{
    auto name = pb::adopt(csObjectRecordNameRandom());
    return csObjectRecordCreate(name.get(), object);
}

// A shallow copy: both records share the name, object, comment and metaData. That is enough for
// editable, since the setters put another pointer in a field and leave what it pointed to alone.
csObjectRecord *csObjectRecordCreateFrom(csObjectRecord *source)
{
    PB_ASSERT(source);
    csObjectRecord *rec = csObjectRecordCreateObj();
    rec->name = pbStringRetain(source->name);
    rec->object = pbObjRetain(source->object);
    rec->visible = source->visible;
    rec->isProtected = source->isProtected;
    rec->trMark = source->trMark;
    if (source->comment) rec->comment = pbStringRetain(source->comment);
    rec->metaData = pbStoreRetain(source->metaData);
    return rec;
}

PB_BOOL csObjectRecordNameOk(pbString *name)
{
    PB_ASSERT(name);
    return pbStoreAddressOk(name);
}

pbString *csObjectRecordNameRandom(void)
{
    auto identifier = pb::adopt(pbIdentifierCreate());
    return pbIdentifierString(identifier.get());
}

pbString *csObjectRecordName(csObjectRecord *rec)
{
    PB_ASSERT(rec);
    return pbStringRetain(rec->name);
}

pbObj *csObjectRecordObject(csObjectRecord *rec)
{
    PB_ASSERT(rec);
    return pbObjRetain(rec->object);
}

// Takes no reference on the sort, unlike the getters that return objects, so the caller has none
// to release.
pbSort *csObjectRecordObjectSort(csObjectRecord *rec)
{
    PB_ASSERT(rec);
    return pbObjSort(rec->object);
}

PB_BOOL csObjectRecordVisible(csObjectRecord *rec)
{
    PB_ASSERT(rec);
    return rec->visible;
}

PB_BOOL csObjectRecordProtected(csObjectRecord *rec)
{
    PB_ASSERT(rec);
    return rec->isProtected;
}

PB_BOOL csObjectRecordTrMark(csObjectRecord *rec)
{
    PB_ASSERT(rec);
    return rec->trMark;
}

pbString *csObjectRecordComment(csObjectRecord *rec)
{
    PB_ASSERT(rec);
    return rec->comment ? pbStringRetain(rec->comment) : nullptr;
}

PB_BOOL csObjectRecordHasComment(csObjectRecord *rec)
{
    PB_ASSERT(rec);
    return rec->comment != nullptr;
}

pbStore *csObjectRecordMetaData(csObjectRecord *rec)
{
    PB_ASSERT(rec);
    return pbStoreRetain(rec->metaData);
}

// Changes the value only, not the table. To rename "a" to "b", set the name and pass the record to
// csObjectTableSet: it finds the old entry by its object, removes it and adds the one under "b".
void csObjectRecordSetName(csObjectRecord **rec, pbString *name)
{
    PB_ASSERT(name);
    PB_ASSERT(csObjectRecordNameOk( name ));
    pb::replace(&editable(rec)->name, pbStringRetain(name));
}

void csObjectRecordSetNameRandom(csObjectRecord **rec)
{
    auto name = pb::adopt(csObjectRecordNameRandom());
    csObjectRecordSetName(rec, name.get());
}

void csObjectRecordSetObject(csObjectRecord **rec, pbObj *object)
{
    PB_ASSERT(object);
    pb::replace(&editable(rec)->object, pbObjRetain(object));
}

void csObjectRecordSetVisible(csObjectRecord **rec, PB_BOOL visible)
{
    editable(rec)->visible = normalized(visible);
}

void csObjectRecordSetProtected(csObjectRecord **rec, PB_BOOL prot)
{
    editable(rec)->isProtected = normalized(prot);
}

void csObjectRecordSetTrMark(csObjectRecord **rec, PB_BOOL trMark)
{
    editable(rec)->trMark = normalized(trMark);
}

void csObjectRecordSetComment(csObjectRecord **rec, pbString *comment)
{
    PB_ASSERT(comment);
    pb::replace(&editable(rec)->comment, pbStringRetain(comment));
}

// Goes through editable even when there is no comment, so a shared record is copied then too.
void csObjectRecordDelComment(csObjectRecord **rec)
{
    pb::replace(&editable(rec)->comment, nullptr);
}

void csObjectRecordSetMetaData(csObjectRecord **rec, pbStore *metaData)
{
    PB_ASSERT(metaData);
    pb::replace(&editable(rec)->metaData, pbStoreRetain(metaData));
}

// csObjectTableSet calls this with the table monitor held, so the object's own trace code reached
// at the end runs under that monitor as well.
trStream *cs___ObjectRecordTrace(csObjectRecord *rec, trAnchor *optionalAnchor)
{
    PB_ASSERT(rec);
    auto trs = pb::adopt(trStreamCreateCstr("CS_OBJECT_RECORD", -1));
    if (optionalAnchor) trAnchorComplete(optionalAnchor, trs.get());
    trStreamSetPropertyCstrString(trs.get(), "csObjectRecordName", -1, rec->name);
    trStreamSetPropertyCstrBool(trs.get(), "csObjectRecordVisible", -1, rec->visible);
    trStreamSetPropertyCstrBool(trs.get(), "csObjectRecordProtected", -1, rec->isProtected);
    trStreamSetPropertyCstrBool(trs.get(), "csObjectRecordTrMark", -1, rec->trMark);
    // Without a comment the property is left out, not written as an empty text.
    if (rec->comment) trStreamSetPropertyCstrString(trs.get(), "csObjectRecordComment", -1, rec->comment);
    trStreamSetPropertyCstrStore(trs.get(), "csObjectRecordMetaData", -1, rec->metaData);
    auto sortName = pb::adopt(pbSortName(pbObjSort(rec->object)));
    trStreamSetPropertyCstrString(trs.get(), "csObjectRecordObjectSort", -1, sortName.get());
    if (rec->trMark) {
        auto mark = pb::adopt(trMarkCreate());
        trStreamSetExplicitMark(trs.get(), mark.get());
    }
    // The object's stream is linked through its sort's backend, when one is registered.
    auto anchor = pb::adopt(trAnchorCreate(trs.get(), TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_BIDIRECTIONAL));
    csObjectTraceCompleteAnchor(rec->object, anchor.get());
    // The caller owns the stream; the table keeps it in the entry beside the record.
    return trs.release();
}

}  // extern "C"
