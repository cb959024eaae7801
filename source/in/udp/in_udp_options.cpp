/* UDP options: the optional port range. */
#include "in/udp/in_udp_options.h"

#include "in/in_private.h"

// Keeps one optional member, a port range, where null means unset, and passes it by reference
// count: the getter gives the caller a reference of its own and the setter takes one for the
// options. Changes go through in::editable with inUdpOptionsCreateFrom as the copier, so *options
// may point to another object afterwards. Storing and restoring share the key "portRange".
struct inUdpOptions {
    pbObj obj;
    inUdpPortRange *portRange;
};

namespace {

void udpOptionsFree(pbObj *obj) { pb::replace(&((inUdpOptions *)obj)->portRange, nullptr); }

PB_INT udpOptionsCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (inUdpOptions *)objA, *b = (inUdpOptions *)objB;
    // Unset sorts before set: a unset and b set gives -1, the reverse 1, both unset 0. Past this
    // line both ranges are non-null.
    if (!a->portRange || !b->portRange) return a->portRange == b->portRange ? 0 : a->portRange ? 1 : -1;
    return inUdpPortRangeCompare(a->portRange, b->portRange);
}

}  // namespace

PB_TYPE_DEFINE(in, IN_UDP_OPTIONS, inUdpOptions, inUdpOptions, udpOptionsFree, udpOptionsCompare, nullptr);

extern "C" {

inUdpOptions *inUdpOptionsCreate(void) { return inUdpOptionsCreateObj(); }

inUdpOptions *inUdpOptionsCreateFrom(inUdpOptions *source)
{
    PB_ASSERT(source);
    inUdpOptions *options = inUdpOptionsCreateObj();
    if (source->portRange) options->portRange = inUdpPortRangeRetain(source->portRange);
    return options;
}

pbStore *inUdpOptionsStore(inUdpOptions *options)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    if (options->portRange)
        pbStoreSetStoreCstr(store.ptr(), "portRange", -1, pb::adopt(inUdpPortRangeStore(options->portRange)).get());
    return store.release();
}

inUdpOptions *inUdpOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(inUdpOptionsCreate());
    // A stored range that fails its checks comes back null, which reads as unset; the options are
    // still returned.
    if (auto sub = pb::adopt(pbStoreStoreCstr(store, "portRange", -1)))
        options->portRange = inUdpPortRangeTryRestore(sub.get());
    return options.release();
}

inUdpPortRange *inUdpOptionsPortRange(inUdpOptions *options)
{
    PB_ASSERT(options);
    return options->portRange ? inUdpPortRangeRetain(options->portRange) : nullptr;
}

PB_BOOL inUdpOptionsHasPortRange(inUdpOptions *options)
{
    PB_ASSERT(options);
    return PB_BOOL_FROM(options->portRange);
}

void inUdpOptionsSetPortRange(inUdpOptions **options, inUdpPortRange *range)
{
    PB_ASSERT(range);
    pb::replace(&in::editable(options, inUdpOptionsCreateFrom)->portRange, inUdpPortRangeRetain(range));
}

void inUdpOptionsDelPortRange(inUdpOptions **options)
{
    pb::replace(&in::editable(options, inUdpOptionsCreateFrom)->portRange, nullptr);
}

}  // extern "C"
