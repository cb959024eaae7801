/* Stand-in filter until the rebuilding implementation lands: literal entries only, checked in the
   caller's thread; names and SRV services contribute nothing. */
#include "in/filter/in_filter.h"

#include "in/in_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_stream.h"

struct inFilter {
    pbObj obj;
    struct inFilterOptions *options;
    trStream *trace;
};

namespace {

void filterFree(pbObj *obj)
{
    inFilter *filter = inFilterFrom(obj);
    pb::replace(&filter->options, nullptr);
    pb::replace(&filter->trace, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(in, IN_FILTER, inFilter, inFilter, filterFree, nullptr, nullptr)

extern "C" {

inFilter *inFilterCreate(struct inFilterOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    inFilter *filter = inFilterCreateObj();
    pb::replace(&filter->options, inFilterOptionsRetain(options));
    filter->trace = trStreamCreateCstr("IN_FILTER", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, filter->trace);
    return filter;
}

struct inFilterOptions *inFilterOptions(inFilter *filter)
{
    PB_ASSERT(filter);
    return inFilterOptionsRetain(filter->options);
}

void inFilterSetOptions(inFilter *filter, struct inFilterOptions *options)
{
    PB_ASSERT(filter);
    PB_ASSERT(options);
    pb::replace(&filter->options, inFilterOptionsRetain(options));
}

PB_BOOL inFilterCheck(inFilter *filter, inAddress *address)
{
    PB_ASSERT(filter);
    PB_ASSERT(address);
    struct inFilterOptions *options = filter->options;
    for (PB_INT i = 0; i < inFilterOptionsEntriesLength(options); i++) {
        auto entry = pb::Ref<inFilterEntry>::adopt(inFilterOptionsEntryAt(options, i));
        if (!(inFilterEntryFlags(entry.get()) & IN_FILTER_ENTRY_FLAG_ADDRESS)) continue;
        auto host = pb::Ref<pbString>::adopt(inFilterEntryHost(entry.get()));
        auto listed = pb::Ref<inAddress>::adopt(inAddressTryCreateFromString(host.get()));
        if (!listed || inAddressVersion(listed.get()) != inAddressVersion(address)) continue;
        if (inFilterEntryHasAddressVersion(entry.get()) &&
            inFilterEntryAddressVersion(entry.get()) != inAddressVersion(listed.get()))
            continue;
        PB_INT bits = inFilterEntryHasAddressMatchingBits(entry.get()) ? inFilterEntryAddressMatchingBits(entry.get())
                                                                        : -1;
        if (bits < 0 ? pbObjEquals(inAddressObj(listed.get()), inAddressObj(address)) : inAddressMatchingBits(listed.get(), address) >= bits)
            return PB_TRUE;
    }
    return PB_FALSE;
}

PB_BOOL inFilterCheckTcpAddress(inFilter *filter, inTcpAddress *tcpAddress)
{
    PB_ASSERT(tcpAddress);
    auto address = pb::Ref<inAddress>::adopt(inTcpAddressAddress(tcpAddress));
    return inFilterCheck(filter, address.get());
}

PB_BOOL inFilterCheckUdpAddress(inFilter *filter, inUdpAddress *udpAddress)
{
    PB_ASSERT(udpAddress);
    auto address = pb::Ref<inAddress>::adopt(inUdpAddressAddress(udpAddress));
    return inFilterCheck(filter, address.get());
}

void inFilterTraceCompleteAnchor(inFilter *filter, trAnchor *anchor)
{
    PB_ASSERT(filter);
    trAnchorComplete(anchor, filter->trace);
}

}  // extern "C"
