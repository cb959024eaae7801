/* MX record data. */
#include "in/dns/in_dns_data_mx.h"

#include "in/dns/in_dns_idna.h"
#include "in/in_private.h"
#include "pb/runtime/pb_ref.h"

// Holds MX record data, a preference and an exchange name, as a reference-counted object. Create
// checks both and takes a reference to the name; the setters check their new value and write
// through in::editable, with CreateFrom as the copy function. The name is required and stays set
// until the object is freed.
struct inDnsDataMx {
    pbObj obj;
    PB_INT preference;
    pbString *exchange;
};

namespace {

void mxFree(pbObj *obj)
{
    auto *mx = (inDnsDataMx *)obj;
    if (mx->exchange) pbStringRelease(mx->exchange);
    mx->exchange = nullptr;
}

}  // namespace

// The two nulls stand where the SRV type passes its compare and text functions.
PB_TYPE_DEFINE(in, IN_DNS_DATA_MX, inDnsDataMx, inDnsDataMx, mxFree, nullptr, nullptr);

extern "C" {

inDnsDataMx *inDnsDataMxCreate(PB_INT preference, pbString *exchange)
{
    PB_ASSERT(IN_DNS_DATA_MX_PREFERENCE_OK( preference ));
    PB_ASSERT(inDnsIdnaDomainNameOk( exchange ));
    inDnsDataMx *mx = inDnsDataMxCreateObj();
    mx->preference = preference;
    mx->exchange = pbStringRetain(exchange);
    return mx;
}

inDnsDataMx *inDnsDataMxCreateFrom(inDnsDataMx *source)
{
    PB_ASSERT(source);
    return inDnsDataMxCreate(source->preference, source->exchange);
}

PB_INT inDnsDataMxPreference(inDnsDataMx *mx)
{
    PB_ASSERT(mx);
    return mx->preference;
}

pbString *inDnsDataMxExchange(inDnsDataMx *mx)
{
    PB_ASSERT(mx);
    // Needs no null test, unlike the SRV target; the caller releases the reference.
    return pbStringRetain(mx->exchange);
}

void inDnsDataMxSetPreference(inDnsDataMx **mx, PB_INT preference)
{
    PB_ASSERT(IN_DNS_DATA_MX_PREFERENCE_OK( preference ));
    in::editable(mx, inDnsDataMxCreateFrom)->preference = preference;
}

void inDnsDataMxSetExchange(inDnsDataMx **mx, pbString *exchange)
{
    PB_ASSERT(inDnsIdnaDomainNameOk( exchange ));
    pb::replace(&in::editable(mx, inDnsDataMxCreateFrom)->exchange, pbStringRetain(exchange));
}

}  // extern "C"
