/* SOA record data. */
#include "in/dns/in_dns_data_soa.h"

#include "in/dns/in_dns_idna.h"
#include "in/in_private.h"
#include "pb/runtime/pb_ref.h"

// Holds SOA record data, two names and five numbers, as a reference-counted object. Create is the
// one place that fills a new object, and it checks every value first; CreateFrom goes through it
// to copy. The setters check their new value and then write through in::editable, which uses
// CreateFrom when it needs a copy. Both names are required and stay set until the object is freed.
struct inDnsDataSoa {
    pbObj obj;
    pbString *mname;
    pbString *rname;
    PB_INT serial;
    PB_INT refresh;
    PB_INT retry;
    PB_INT expire;
    PB_INT minimum;
};

namespace {

// Replacing a name with null drops the object's reference and clears the field in one step.
void soaFree(pbObj *obj)
{
    auto *soa = (inDnsDataSoa *)obj;
    pb::replace(&soa->mname, nullptr);
    pb::replace(&soa->rname, nullptr);
}

}  // namespace

// No compare or text function is supplied, so the type brings no order or text of its own.
PB_TYPE_DEFINE(in, IN_DNS_DATA_SOA, inDnsDataSoa, inDnsDataSoa, soaFree, nullptr, nullptr);

extern "C" {

// All checks run before the object is made, so a rejected value leaves nothing half filled. The
// names are retained, not taken over: the caller keeps its own references.
inDnsDataSoa *inDnsDataSoaCreate(pbString *mname, pbString *rname, PB_INT serial, PB_INT refresh, PB_INT retry,
                                 PB_INT expire, PB_INT minimum)
{
    PB_ASSERT(inDnsIdnaDomainNameOk( mname ));
    PB_ASSERT(inDnsIdnaDomainNameOk( rname ));
    PB_ASSERT(IN_DNS_DATA_SOA_SERIAL_OK( serial ));
    PB_ASSERT(IN_DNS_DATA_SOA_TIME_OK( refresh ));
    PB_ASSERT(IN_DNS_DATA_SOA_TIME_OK( retry ));
    PB_ASSERT(IN_DNS_DATA_SOA_TIME_OK( expire ));
    PB_ASSERT(IN_DNS_DATA_SOA_TIME_OK( minimum ));
    inDnsDataSoa *soa = inDnsDataSoaCreateObj();
    soa->mname = pbStringRetain(mname);
    soa->rname = pbStringRetain(rname);
    soa->serial = serial;
    soa->refresh = refresh;
    soa->retry = retry;
    soa->expire = expire;
    soa->minimum = minimum;
    return soa;
}

// The copy shares the name strings through references of its own. A field added to the struct has
// to be passed on here as well, or a setter that copies would lose its value.
inDnsDataSoa *inDnsDataSoaCreateFrom(inDnsDataSoa *source)
{
    PB_ASSERT(source);
    return inDnsDataSoaCreate(source->mname, source->rname, source->serial, source->refresh, source->retry,
                              source->expire, source->minimum);
}

pbString *inDnsDataSoaMname(inDnsDataSoa *soa)
{
    PB_ASSERT(soa);
    // The caller owns the returned reference and has to release it, also for the rname below.
    return pbStringRetain(soa->mname);
}

pbString *inDnsDataSoaRname(inDnsDataSoa *soa)
{
    PB_ASSERT(soa);
    return pbStringRetain(soa->rname);
}

PB_INT inDnsDataSoaSerial(inDnsDataSoa *soa)
{
    PB_ASSERT(soa);
    return soa->serial;
}

PB_INT inDnsDataSoaRefresh(inDnsDataSoa *soa)
{
    PB_ASSERT(soa);
    return soa->refresh;
}

PB_INT inDnsDataSoaRetry(inDnsDataSoa *soa)
{
    PB_ASSERT(soa);
    return soa->retry;
}

PB_INT inDnsDataSoaExpire(inDnsDataSoa *soa)
{
    PB_ASSERT(soa);
    return soa->expire;
}

PB_INT inDnsDataSoaMinimum(inDnsDataSoa *soa)
{
    PB_ASSERT(soa);
    return soa->minimum;
}

// The check comes before in::editable, so a rejected name aborts before any copy is made.
void inDnsDataSoaSetMname(inDnsDataSoa **soa, pbString *mname)
{
    PB_ASSERT(inDnsIdnaDomainNameOk( mname ));
    // The field takes over the reference made here, and replace drops the one to the former name.
    // Other holders of a shared object keep the old name, since the write goes to the editable
    // copy.
    pb::replace(&in::editable(soa, inDnsDataSoaCreateFrom)->mname, pbStringRetain(mname));
}

void inDnsDataSoaSetRname(inDnsDataSoa **soa, pbString *rname)
{
    PB_ASSERT(inDnsIdnaDomainNameOk( rname ));
    pb::replace(&in::editable(soa, inDnsDataSoaCreateFrom)->rname, pbStringRetain(rname));
}

// The serial has a range check of its own, apart from the one the four time values share.
void inDnsDataSoaSetSerial(inDnsDataSoa **soa, PB_INT serial)
{
    PB_ASSERT(IN_DNS_DATA_SOA_SERIAL_OK( serial ));
    in::editable(soa, inDnsDataSoaCreateFrom)->serial = serial;
}

void inDnsDataSoaSetRefresh(inDnsDataSoa **soa, PB_INT refresh)
{
    PB_ASSERT(IN_DNS_DATA_SOA_TIME_OK( refresh ));
    in::editable(soa, inDnsDataSoaCreateFrom)->refresh = refresh;
}

void inDnsDataSoaSetRetry(inDnsDataSoa **soa, PB_INT retry)
{
    PB_ASSERT(IN_DNS_DATA_SOA_TIME_OK( retry ));
    in::editable(soa, inDnsDataSoaCreateFrom)->retry = retry;
}

void inDnsDataSoaSetExpire(inDnsDataSoa **soa, PB_INT expire)
{
    PB_ASSERT(IN_DNS_DATA_SOA_TIME_OK( expire ));
    in::editable(soa, inDnsDataSoaCreateFrom)->expire = expire;
}

void inDnsDataSoaSetMinimum(inDnsDataSoa **soa, PB_INT minimum)
{
    PB_ASSERT(IN_DNS_DATA_SOA_TIME_OK( minimum ));
    // As with the other setters, *soa may point to a new object after this call.
    in::editable(soa, inDnsDataSoaCreateFrom)->minimum = minimum;
}

}  // extern "C"
