/* The address filter handle: forwards to its implementation and halts it when the last reference
   goes. */
#include "in/filter/in_filter.h"

#include "in/filter/in_filter_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Wraps one in___FilterImp, which holds the options, the address list and the process that
// rebuilds it. Calls pass through impOf to that object, and the TCP and UDP checks first reduce
// their argument to its IP address.
struct inFilter {
    pbObj obj;
    in___FilterImp *imp;
};

namespace {

void filterFree(pbObj *obj)
{
    inFilter *filter = inFilterFrom(obj);
    if (!filter->imp) return;
    // Halt before release: it stops the process and the timer, needs the implementation alive, and
    // asserts that it was not halted before.
    in___FilterImpHalt(filter->imp);
    in___FilterImpRelease(filter->imp);
}

in___FilterImp *impOf(inFilter *filter)
{
    PB_ASSERT(filter);
    return filter->imp;
}

}  // namespace

PB_TYPE_DEFINE(in, IN_FILTER, inFilter, inFilter, filterFree, nullptr, nullptr);

extern "C" {

inFilter *inFilterCreate(struct inFilterOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    inFilter *filter = inFilterCreateObj();
    // The first run happens inside this call. With no look-up pending the list is in force on
    // return; otherwise it stays empty until the look-ups end.
    filter->imp = in___FilterImpCreate(options, optionalAnchor);
    return filter;
}

struct inFilterOptions *inFilterOptions(inFilter *filter) { return in___FilterImpOptions(impOf(filter)); }

void inFilterSetOptions(inFilter *filter, struct inFilterOptions *options)
{
    // Stores the options and schedules the process, so a check made right after may still use the
    // old list.
    in___FilterImpSetOptions(impOf(filter), options);
}

PB_BOOL inFilterCheck(inFilter *filter, inAddress *address) { return in___FilterImpCheck(impOf(filter), address); }

PB_BOOL inFilterCheckTcpAddress(inFilter *filter, inTcpAddress *tcpAddress)
{
    PB_ASSERT(tcpAddress);
    // The getter hands over a reference, which adopt releases after the check.
    auto address = pb::adopt(inTcpAddressAddress(tcpAddress));
    return inFilterCheck(filter, address.get());
}

PB_BOOL inFilterCheckUdpAddress(inFilter *filter, inUdpAddress *udpAddress)
{
    PB_ASSERT(udpAddress);
    auto address = pb::adopt(inUdpAddressAddress(udpAddress));
    return inFilterCheck(filter, address.get());
}

void inFilterTraceCompleteAnchor(inFilter *filter, trAnchor *anchor)
{
    in___FilterImpTraceCompleteAnchor(impOf(filter), anchor);
}

}  // extern "C"
