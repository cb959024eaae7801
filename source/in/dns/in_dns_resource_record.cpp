/* DNS resource records: nine data slots of which a typed setter fills one after clearing all. */
#include "in/dns/in_dns_resource_record.h"
#include "in/dns/in_dns_resource_record_private.h"

#include "in/dns/in_dns_idna.h"
#include "in/in_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

/* The slots and the record type each one goes with. */
enum Slot { kCname, kNs, kPtr, kMx, kSoa, kTxt, kInA, kInAaaa, kInSrv, kSlots };
// Indexed by Slot, so the order must match the enum: kInSrv is 8 and slotType[8] is 33, the SRV
// type. A slot added to the enum without a number here would silently get type 0. The numbers must
// also stay distinct, since in___DnsResourceRecordCreateDecoded finds the slot by searching for
// the type.
constexpr PB_INT slotType[kSlots] = {5, 2, 12, 15, 6, 16, 1, 28, 33};
// The Internet class. The A, AAAA and SRV functions take no class argument and use this one.
constexpr PB_INT kClassIn = 1;

}  // namespace

// At most one entry of data is set, and type is then the number that slotType gives for that
// entry. The reverse does not hold: a record can carry a type with every slot empty, either
// because no slot exists for that type or because no datum was supplied. A null name stands for
// the root.
struct inDnsResourceRecord {
    pbObj obj;
    pbString *name;
    PB_INT type;
    PB_INT cls;
    PB_INT ttl;
    pbObj *data[kSlots];
};

namespace {

// The loop variable is a reference to the array entry, so the null is written back into the
// record. With a copy of the pointer the entries would go on pointing at released objects.
void clearData(inDnsResourceRecord *record)
{
    for (pbObj *&slot : record->data) pb::replace(&slot, nullptr);
}

// Gives up the references the record holds: its name and whatever datum is set.
void resourceFree(pbObj *obj)
{
    auto *record = (inDnsResourceRecord *)obj;
    pb::replace(&record->name, nullptr);
    clearData(record);
}

/* The one step of every typed setter; the caller has checked the datum. */
void setData(inDnsResourceRecord **record, Slot slot, PB_INT cls, pbObj *datum)
{
    PB_ASSERT(IN_DNS_CODE_OK( cls ));
    // The caller's pointer may be switched to a fresh copy here, so the steps below write through
    // own and leave other holders of the old record unaffected.
    inDnsResourceRecord *own = in::editable(record, inDnsResourceRecordCreateFrom);
    // Clearing first keeps to one datum. A record with an MX in slot 3 that is given a CNAME ends
    // with slot 3 null, slot 0 filled and type 5. The new datum is retained only after this, so
    // the caller's own reference has to keep it alive until then.
    clearData(own);
    own->type = slotType[slot];
    own->cls = cls;
    own->data[slot] = pbObjRetain(datum);
}

// Looks at the slot alone and not at the type, so an empty slot gives null whatever the type says.
// A datum found is retained for the caller.
pbObj *dataAt(inDnsResourceRecord *record, Slot slot)
{
    PB_ASSERT(record);
    return record->data[slot] ? pbObjRetain(record->data[slot]) : nullptr;
}

}  // namespace

PB_TYPE_DEFINE(in, IN_DNS_RESOURCE_RECORD, inDnsResourceRecord, inDnsResourceRecord, resourceFree, nullptr, nullptr);

extern "C" {

// Makes a record without a datum. The type may be any 16-bit code, including one that has no slot;
// the typed constructors and the copy function add the datum afterwards.
inDnsResourceRecord *in___DnsResourceRecordCreate(pbString *optionalIdn, PB_INT type, PB_INT cls, PB_INT ttl)
{
    PB_ASSERT(!optionalIdn || inDnsIdnaDomainNameOk( optionalIdn ));
    PB_ASSERT(IN_DNS_CODE_OK( type ));
    PB_ASSERT(IN_DNS_CODE_OK( cls ));
    PB_ASSERT(IN_DNS_TTL_OK( ttl ));
    inDnsResourceRecord *record = inDnsResourceRecordCreateObj();
    if (optionalIdn) record->name = pbStringRetain(optionalIdn);
    record->type = type;
    record->cls = cls;
    record->ttl = ttl;
    return record;
}

// Unlike in___DnsResourceRecordCreate this asserts nothing about its arguments, so the caller must
// pass a valid name, codes and time to live, and a datum whose sort fits the type. It takes over
// the caller's reference to the datum in every case.
inDnsResourceRecord *in___DnsResourceRecordCreateDecoded(pbString *optionalIdn, PB_INT type, PB_INT cls, PB_INT ttl,
                                                         pbObj *optionalAdoptedDatum)
{
    // Holding the datum here means it is released on return if no slot takes it.
    auto datum = pb::adopt(optionalAdoptedDatum);
    inDnsResourceRecord *record = inDnsResourceRecordCreateObj();
    if (optionalIdn) record->name = pbStringRetain(optionalIdn);
    record->type = type;
    record->cls = cls;
    record->ttl = ttl;
    // Type 28 with a datum fills slot 7, kInAaaa; release() empties the holder, so the reference
    // moves into the record. For type 99 no slot matches, the record stays without a datum and the
    // holder releases the object. As the types in the table are distinct, release() runs at most
    // once.
    if (datum)
        for (int slot = 0; slot < kSlots; slot++)
            if (slotType[slot] == type) record->data[slot] = datum.release();
    return record;
}

// The copier that the setters pass to in::editable. The new record shares the name and the datum
// with its source through retains, which is enough because a setter replaces these pointers in its
// own record and does not alter the objects behind them.
inDnsResourceRecord *inDnsResourceRecordCreateFrom(inDnsResourceRecord *source)
{
    PB_ASSERT(source);
    inDnsResourceRecord *record = in___DnsResourceRecordCreate(source->name, source->type, source->cls, source->ttl);
    for (int slot = 0; slot < kSlots; slot++)
        if (source->data[slot]) record->data[slot] = pbObjRetain(source->data[slot]);
    return record;
}

// The typed constructors: a record of the datum's type, then its setter.
inDnsResourceRecord *inDnsResourceRecordCreateCname(pbString *optionalIdn, PB_INT cls, PB_INT ttl, pbString *cname)
{
    // The holder owns the record while it is being completed. The setter gets the address of the
    // held pointer, since it may replace the record, and release() hands over whichever record is
    // held at the end. The other typed constructors follow the same pattern.
    auto record = pb::adopt(in___DnsResourceRecordCreate(optionalIdn, slotType[kCname], cls, ttl));
    inDnsResourceRecordSetCname(record.ptr(), cls, cname);
    return record.release();
}

inDnsResourceRecord *inDnsResourceRecordCreateNs(pbString *optionalIdn, PB_INT cls, PB_INT ttl, pbString *ns)
{
    auto record = pb::adopt(in___DnsResourceRecordCreate(optionalIdn, slotType[kNs], cls, ttl));
    inDnsResourceRecordSetNs(record.ptr(), cls, ns);
    return record.release();
}

inDnsResourceRecord *inDnsResourceRecordCreatePtr(pbString *optionalIdn, PB_INT cls, PB_INT ttl, pbString *ptr)
{
    auto record = pb::adopt(in___DnsResourceRecordCreate(optionalIdn, slotType[kPtr], cls, ttl));
    inDnsResourceRecordSetPtr(record.ptr(), cls, ptr);
    return record.release();
}

inDnsResourceRecord *inDnsResourceRecordCreateMx(pbString *optionalIdn, PB_INT cls, PB_INT ttl, inDnsDataMx *mx)
{
    // The MX datum itself is checked in the setter, after the empty record has been made.
    auto record = pb::adopt(in___DnsResourceRecordCreate(optionalIdn, slotType[kMx], cls, ttl));
    inDnsResourceRecordSetMx(record.ptr(), cls, mx);
    return record.release();
}

inDnsResourceRecord *inDnsResourceRecordCreateSoa(pbString *optionalIdn, PB_INT cls, PB_INT ttl, inDnsDataSoa *soa)
{
    auto record = pb::adopt(in___DnsResourceRecordCreate(optionalIdn, slotType[kSoa], cls, ttl));
    inDnsResourceRecordSetSoa(record.ptr(), cls, soa);
    return record.release();
}

inDnsResourceRecord *inDnsResourceRecordCreateTxt(pbString *optionalIdn, PB_INT cls, PB_INT ttl, inDnsDataTxt *txt)
{
    auto record = pb::adopt(in___DnsResourceRecordCreate(optionalIdn, slotType[kTxt], cls, ttl));
    inDnsResourceRecordSetTxt(record.ptr(), cls, txt);
    return record.release();
}

inDnsResourceRecord *inDnsResourceRecordCreateInA(pbString *optionalIdn, PB_INT ttl, inAddress *ina)
{
    // The type and class set here are written again by the setter, with the same values 1 and 1;
    // what the setter adds is the address.
    auto record = pb::adopt(in___DnsResourceRecordCreate(optionalIdn, slotType[kInA], kClassIn, ttl));
    inDnsResourceRecordSetInA(record.ptr(), ina);
    return record.release();
}

inDnsResourceRecord *inDnsResourceRecordCreateInAaaa(pbString *optionalIdn, PB_INT ttl, inAddress *ina)
{
    auto record = pb::adopt(in___DnsResourceRecordCreate(optionalIdn, slotType[kInAaaa], kClassIn, ttl));
    inDnsResourceRecordSetInAaaa(record.ptr(), ina);
    return record.release();
}

inDnsResourceRecord *inDnsResourceRecordCreateInSrv(pbString *optionalIdn, PB_INT ttl, inDnsDataInSrv *srv)
{
    auto record = pb::adopt(in___DnsResourceRecordCreate(optionalIdn, slotType[kInSrv], kClassIn, ttl));
    inDnsResourceRecordSetInSrv(record.ptr(), srv);
    return record.release();
}

pbString *inDnsResourceRecordName(inDnsResourceRecord *record)
{
    PB_ASSERT(record);
    // Null means the root; otherwise the caller must release the string.
    return record->name ? pbStringRetain(record->name) : nullptr;
}

PB_BOOL inDnsResourceRecordHasName(inDnsResourceRecord *record)
{
    PB_ASSERT(record);
    return PB_BOOL_FROM(record->name);
}

void inDnsResourceRecordSetName(inDnsResourceRecord **record, pbString *name)
{
    PB_ASSERT(inDnsIdnaDomainNameOk( name ));
    pb::replace(&in::editable(record, inDnsResourceRecordCreateFrom)->name, pbStringRetain(name));
}

// Only the owner name goes; type, class, time to live and datum stay.
void inDnsResourceRecordDelName(inDnsResourceRecord **record) { pb::replace(&in::editable(record, inDnsResourceRecordCreateFrom)->name, nullptr); }

PB_INT inDnsResourceRecordType(inDnsResourceRecord *record)
{
    PB_ASSERT(record);
    return record->type;
}

PB_INT inDnsResourceRecordClass(inDnsResourceRecord *record)
{
    PB_ASSERT(record);
    return record->cls;
}

PB_INT inDnsResourceRecordTtl(inDnsResourceRecord *record)
{
    PB_ASSERT(record);
    return record->ttl;
}

void inDnsResourceRecordSetTtl(inDnsResourceRecord **record, PB_INT ttl)
{
    // The range is that of a non-negative signed 32-bit number.
    PB_ASSERT(IN_DNS_TTL_OK( ttl ));
    in::editable(record, inDnsResourceRecordCreateFrom)->ttl = ttl;
}

void inDnsResourceRecordSetCname(inDnsResourceRecord **record, PB_INT cls, pbString *cname)
{
    // A name used as a datum has to pass the same check as an owner name. The NS and PTR setters
    // require this too.
    PB_ASSERT(inDnsIdnaDomainNameOk( cname ));
    setData(record, kCname, cls, pbStringObj(cname));
}

void inDnsResourceRecordSetNs(inDnsResourceRecord **record, PB_INT cls, pbString *ns)
{
    PB_ASSERT(inDnsIdnaDomainNameOk( ns ));
    setData(record, kNs, cls, pbStringObj(ns));
}

void inDnsResourceRecordSetPtr(inDnsResourceRecord **record, PB_INT cls, pbString *ptr)
{
    PB_ASSERT(inDnsIdnaDomainNameOk( ptr ));
    setData(record, kPtr, cls, pbStringObj(ptr));
}

void inDnsResourceRecordSetMx(inDnsResourceRecord **record, PB_INT cls, inDnsDataMx *mx)
{
    PB_ASSERT(mx);
    setData(record, kMx, cls, inDnsDataMxObj(mx));
}

void inDnsResourceRecordSetSoa(inDnsResourceRecord **record, PB_INT cls, inDnsDataSoa *soa)
{
    PB_ASSERT(soa);
    setData(record, kSoa, cls, inDnsDataSoaObj(soa));
}

void inDnsResourceRecordSetTxt(inDnsResourceRecord **record, PB_INT cls, inDnsDataTxt *txt)
{
    PB_ASSERT(txt);
    setData(record, kTxt, cls, inDnsDataTxtObj(txt));
}

void inDnsResourceRecordSetInA(inDnsResourceRecord **record, inAddress *ina)
{
    PB_ASSERT(ina);
    // Ties the address family to the record type: type 1 takes an IPv4 address, and the AAAA
    // setter below asks for IPv6 for type 28.
    PB_ASSERT(inAddressIsV4( ina ));
    setData(record, kInA, kClassIn, inAddressObj(ina));
}

void inDnsResourceRecordSetInAaaa(inDnsResourceRecord **record, inAddress *ina)
{
    PB_ASSERT(ina);
    PB_ASSERT(inAddressIsV6( ina ));
    setData(record, kInAaaa, kClassIn, inAddressObj(ina));
}

void inDnsResourceRecordSetInSrv(inDnsResourceRecord **record, inDnsDataInSrv *srv)
{
    PB_ASSERT(srv);
    setData(record, kInSrv, kClassIn, inDnsDataInSrvObj(srv));
}

// The reference taken by dataAt passes to the caller. A record of type 5 that was decoded without
// a datum gives null here, so test the result and not the type.
pbString *inDnsResourceRecordCname(inDnsResourceRecord *record) { return pbStringFrom(dataAt(record, kCname)); }

pbString *inDnsResourceRecordNs(inDnsResourceRecord *record) { return pbStringFrom(dataAt(record, kNs)); }

pbString *inDnsResourceRecordPtr(inDnsResourceRecord *record) { return pbStringFrom(dataAt(record, kPtr)); }

inDnsDataMx *inDnsResourceRecordMx(inDnsResourceRecord *record) { return inDnsDataMxFrom(dataAt(record, kMx)); }

inDnsDataSoa *inDnsResourceRecordSoa(inDnsResourceRecord *record) { return inDnsDataSoaFrom(dataAt(record, kSoa)); }

inDnsDataTxt *inDnsResourceRecordTxt(inDnsResourceRecord *record) { return inDnsDataTxtFrom(dataAt(record, kTxt)); }

// A and AAAA data are both inAddress objects but sit in separate slots: on an AAAA record this
// returns null.
inAddress *inDnsResourceRecordInA(inDnsResourceRecord *record) { return inAddressFrom(dataAt(record, kInA)); }

inAddress *inDnsResourceRecordInAaaa(inDnsResourceRecord *record) { return inAddressFrom(dataAt(record, kInAaaa)); }

inDnsDataInSrv *inDnsResourceRecordInSrv(inDnsResourceRecord *record)
{
    return inDnsDataInSrvFrom(dataAt(record, kInSrv));
}

}  // extern "C"
