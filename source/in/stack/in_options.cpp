/* Stack options: field access, compare in field order, and the store form; the flags and the
   interface are driven by one table (pb_options_table.h), the rest by hand. */
#include "in/stack/in_options.h"

#include "in/base/in_address_version.h"
#include "in/in_private.h"
#include "pb/base/pb_options_table.h"

namespace {

// Keeps the stack's settings as one value object: two table-driven slots, optional object
// references and three nested option objects with a mark for "not set by the caller". Getters pass
// through read and hand out a new reference where they return an object; setters pass through
// edit, which may put a private copy into the caller's pointer first. The store form leaves out
// what is not set, and restoring builds a default object and runs the parsed values through the
// same setters. These indices address both the slots and kStackSettings, so their order must
// agree.
enum : size_t { kFlags, kInterface, kCount };

constexpr pb::options::Setting kStackSettings[kCount] = {
    pb::options::flags("flags", 0, inFlagsToString, inFlagsFromString, inFlagsNormalize).unmarked(),
    pb::options::text("interface").unmarked(),
};

}  // namespace

// The object owns one reference to each object it points to. Network and address are null when not
// set, and addressVersion is then -1. The three nested options are never null once created:
// inOptionsCreate fills them and their setters refuse null. Each mark beside them is 1 while the
// nested object is the default one.
struct inOptions {
    pbObj obj;
    pb::options::Slot slots[kCount];
    inNetwork *network;
    PB_INT addressVersion;
    inAddress *address;
    PB_INT dnsOptionsDefault;
    inDnsOptions *dnsOptions;
    PB_INT tcpOptionsDefault;
    inTcpOptions *tcpOptions;
    PB_INT udpOptionsDefault;
    inUdpOptions *udpOptions;
};

PB_TYPE_CREATE_DECLARE(inOptions, inOptions);

namespace {

// Every owned reference has to be given up here; a new object field needs its line here, in
// inOptionsCreateFrom and in optionsCompare.
void optionsFree(pbObj *obj)
{
    auto *o = (inOptions *)obj;
    pb::options::release(o->slots);
    pb::replace(&o->network, nullptr);
    pb::replace(&o->address, nullptr);
    pb::replace(&o->dnsOptions, nullptr);
    pb::replace(&o->tcpOptions, nullptr);
    pb::replace(&o->udpOptions, nullptr);
}

using in::compareInt;
using in::compareObj;
using in::retained;

// The first difference decides. The marks count as well, so nested options explicitly set to
// default contents do not equal options left at their default.
PB_INT optionsCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (inOptions *)objA, *b = (inOptions *)objB;
    if (PB_INT c = pb::options::compare(a->slots, b->slots)) return c;
    if (PB_INT c = compareObj(a->network, b->network)) return c;
    if (PB_INT c = compareInt(a->addressVersion, b->addressVersion)) return c;
    if (PB_INT c = compareObj(a->address, b->address)) return c;
    if (PB_INT c = compareInt(a->dnsOptionsDefault, b->dnsOptionsDefault)) return c;
    if (PB_INT c = compareObj(a->dnsOptions, b->dnsOptions)) return c;
    if (PB_INT c = compareInt(a->tcpOptionsDefault, b->tcpOptionsDefault)) return c;
    if (PB_INT c = compareObj(a->tcpOptions, b->tcpOptions)) return c;
    if (PB_INT c = compareInt(a->udpOptionsDefault, b->udpOptionsDefault)) return c;
    return compareObj(a->udpOptions, b->udpOptions);
}

// The null check shared by the getters, returning its argument so that it can stand inside an
// expression.
inOptions *read(inOptions *options)
{
    PB_ASSERT(options);
    return options;
}

// Callers must use the returned pointer, or read *options again, since the object may have been
// replaced by a copy.
inOptions *edit(inOptions **options) { return in::editable(options, inOptionsCreateFrom); }

}  // namespace

PB_TYPE_DEFINE(in, IN_OPTIONS, inOptions, inOptions, optionsFree, optionsCompare, nullptr);

extern "C" {

inOptions *inOptionsCreate(void)
{
    inOptions *options = inOptionsCreateObj();
    pb::options::reset(options->slots, kStackSettings);
    // Zero is not the "not set" value here, so it is written explicitly. Network and address are
    // left as inOptionsCreateObj provides them, and the rest of the code takes null there as not
    // set.
    options->addressVersion = -1;
    options->dnsOptionsDefault = options->tcpOptionsDefault = options->udpOptionsDefault = 1;
    options->dnsOptions = inDnsOptionsCreate();
    options->tcpOptions = inTcpOptionsCreate();
    options->udpOptions = inUdpOptionsCreate();
    return options;
}

// Shares the referenced objects instead of duplicating them; setters swap a pointer and do not
// write into the shared object. As edit copies through this function, a field forgotten here would
// be lost when shared options are edited.
inOptions *inOptionsCreateFrom(inOptions *source)
{
    read(source);
    inOptions *options = inOptionsCreateObj();
    pb::options::copy(options->slots, source->slots);
    options->network = retained(source->network);
    options->addressVersion = source->addressVersion;
    options->address = retained(source->address);
    options->dnsOptionsDefault = source->dnsOptionsDefault;
    options->dnsOptions = retained(source->dnsOptions);
    options->tcpOptionsDefault = source->tcpOptionsDefault;
    options->tcpOptions = retained(source->tcpOptions);
    options->udpOptionsDefault = source->udpOptionsDefault;
    options->udpOptions = retained(source->udpOptions);
    return options;
}

pbStore *inOptionsStore(inOptions *options, PB_BOOL full)
{
    read(options);
    auto store = pb::adopt(pbStoreCreate());
    // Passes PB_TRUE whatever the caller asked for, so the short and the full form treat flags and
    // interface alike.
    pb::options::store(store.ptr(), options->slots, kStackSettings, PB_TRUE);
    // Network, address version and address are left out when not set, even in the full form, since
    // absence is how a restore recognizes them as not set.
    if (options->network)
        pbStoreSetValueCstr(store.ptr(), "network", -1, pb::adopt(inNetworkToString(options->network)).get());
    if (options->addressVersion != -1)
        pbStoreSetValueCstr(store.ptr(), "addressVersion", -1,
                            pb::adopt(inAddressVersionToString(options->addressVersion)).get());
    if (options->address)
        pbStoreSetValueCstr(store.ptr(), "address", -1, pb::adopt(inAddressToString(options->address)).get());
    // The full form also writes nested options still at their default. Restoring such a store goes
    // through the setter and turns the mark from 1 to 0, whereas the short form keeps it at 1.
    if (full || !options->dnsOptionsDefault)
        pbStoreSetStoreCstr(store.ptr(), "dnsOptions", -1, pb::adopt(inDnsOptionsStore(options->dnsOptions, full)).get());
    if (full || !options->tcpOptionsDefault)
        pbStoreSetStoreCstr(store.ptr(), "tcpOptions", -1, pb::adopt(inTcpOptionsStore(options->tcpOptions, full)).get());
    // The UDP options have a single store form, so full decides only whether they are written.
    if (full || !options->udpOptionsDefault)
        pbStoreSetStoreCstr(store.ptr(), "udpOptions", -1, pb::adopt(inUdpOptionsStore(options->udpOptions)).get());
    return store.release();
}

inOptions *inOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(inOptionsCreate());
    // Writes into the slots without edit, as nobody else holds the new object yet.
    pb::options::restore(store, options->slots, kStackSettings);
    // Text that does not parse yields null, and the network stays unset. The local references end
    // with the statement; the setter has taken its own.
    if (auto text = pb::adopt(pbStoreValueCstr(store, "network", -1)))
        if (auto network = pb::adopt(inNetworkTryCreateFromString(text.get())))
            inOptionsSetNetwork(options.ptr(), network.get());
    // Only the two names; the number forms the enumeration also reads are no address version here.
    if (auto text = pb::adopt(pbStoreValueCstr(store, "addressVersion", -1))) {
        // Any other text leaves the version at -1.
        if (pbStringEqualsCstr(text.get(), "IN_ADDRESS_VERSION_4", -1))
            inOptionsSetAddressVersion(options.ptr(), IN_ADDRESS_VERSION_4);
        else if (pbStringEqualsCstr(text.get(), "IN_ADDRESS_VERSION_6", -1))
            inOptionsSetAddressVersion(options.ptr(), IN_ADDRESS_VERSION_6);
    }
    if (auto text = pb::adopt(pbStoreValueCstr(store, "address", -1)))
        if (auto address = pb::adopt(inAddressTryCreateFromString(text.get())))
            inOptionsSetAddress(options.ptr(), address.get());
    // The restored object is a temporary released at the end of the statement, after the setter
    // has retained it. The setter also clears the default mark.
    if (auto sub = pb::adopt(pbStoreStoreCstr(store, "dnsOptions", -1)))
        inOptionsSetDnsOptions(options.ptr(), pb::adopt(inDnsOptionsRestore(sub.get())).get());
    if (auto sub = pb::adopt(pbStoreStoreCstr(store, "tcpOptions", -1)))
        inOptionsSetTcpOptions(options.ptr(), pb::adopt(inTcpOptionsRestore(sub.get())).get());
    if (auto sub = pb::adopt(pbStoreStoreCstr(store, "udpOptions", -1)))
        inOptionsSetUdpOptions(options.ptr(), pb::adopt(inUdpOptionsRestore(sub.get())).get());
    return options.release();
}

PB_INT inOptionsFlags(inOptions *options) { return read(options)->slots[kFlags].value; }
void inOptionsSetFlags(inOptions **options, PB_INT flags)
{
    // Flags are normalized before they are stored, so different spellings of one normalized set
    // compare equal.
    pb::options::setValue(edit(options)->slots[kFlags], inFlagsNormalize(flags));
}

// Returns a new reference, or null when no interface is set.
pbString *inOptionsInterface(inOptions *options) { return retained(read(options)->slots[kInterface].text); }
PB_BOOL inOptionsHasInterface(inOptions *options) { return PB_BOOL_FROM(read(options)->slots[kInterface].text); }
// Null is refused here; clearing is left to inOptionsDelInterface.
void inOptionsSetInterface(inOptions **options, pbString *identifier)
{
    PB_ASSERT(identifier);
    pb::options::setText(edit(options)->slots[kInterface], identifier);
}
void inOptionsDelInterface(inOptions **options) { pb::options::setText(edit(options)->slots[kInterface], nullptr); }

inNetwork *inOptionsNetwork(inOptions *options) { return retained(read(options)->network); }
PB_BOOL inOptionsHasNetwork(inOptions *options) { return PB_BOOL_FROM(read(options)->network); }
void inOptionsSetNetwork(inOptions **options, inNetwork *network)
{
    PB_ASSERT(network);
    // Retains the new network before the old one is released, so setting the network already held
    // does no harm.
    pb::replace(&edit(options)->network, inNetworkRetain(network));
}
void inOptionsDelNetwork(inOptions **options) { pb::replace(&edit(options)->network, nullptr); }

PB_INT inOptionsAddressVersion(inOptions *options) { return read(options)->addressVersion; }
PB_BOOL inOptionsHasAddressVersion(inOptions *options)
{
    // Tests the valid range instead of comparing with -1. Both agree, because the setter asserts
    // the same range and the delete function writes -1.
    return PB_BOOL_FROM(IN_ADDRESS_VERSION_OK(read(options)->addressVersion));
}
void inOptionsSetAddressVersion(inOptions **options, PB_INT version)
{
    PB_ASSERT(IN_ADDRESS_VERSION_OK( version ));
    edit(options)->addressVersion = version;
}
void inOptionsDelAddressVersion(inOptions **options) { edit(options)->addressVersion = -1; }

inAddress *inOptionsAddress(inOptions *options) { return retained(read(options)->address); }
PB_BOOL inOptionsHasAddress(inOptions *options) { return PB_BOOL_FROM(read(options)->address); }
void inOptionsSetAddress(inOptions **options, inAddress *address)
{
    PB_ASSERT(address);
    pb::replace(&edit(options)->address, inAddressRetain(address));
}
void inOptionsDelAddress(inOptions **options) { pb::replace(&edit(options)->address, nullptr); }

// Needs no null case, unlike the network and address getters, as a nested object is present in
// every created object.
inDnsOptions *inOptionsDnsOptions(inOptions *options) { return inDnsOptionsRetain(read(options)->dnsOptions); }
void inOptionsSetDnsOptions(inOptions **options, inDnsOptions *dnsOptions)
{
    PB_ASSERT(dnsOptions);
    inOptions *o = edit(options);
    pb::replace(&o->dnsOptions, inDnsOptionsRetain(dnsOptions));
    // Cleared even if the given options equal the default ones: the mark records that they were
    // set, not that they differ.
    o->dnsOptionsDefault = 0;
}
PB_BOOL inOptionsDnsOptionsDefault(inOptions *options) { return PB_BOOL_FROM(read(options)->dnsOptionsDefault); }
void inOptionsSetDnsOptionsDefault(inOptions **options)
{
    inOptions *o = edit(options);
    // Installs fresh default options together with the mark; setting the mark alone would leave
    // the old custom contents in use, yet omitted from the short store form.
    pb::replace(&o->dnsOptions, inDnsOptionsCreate());
    o->dnsOptionsDefault = 1;
}

inTcpOptions *inOptionsTcpOptions(inOptions *options) { return inTcpOptionsRetain(read(options)->tcpOptions); }
void inOptionsSetTcpOptions(inOptions **options, inTcpOptions *tcpOptions)
{
    PB_ASSERT(tcpOptions);
    // One edit covers both writes, so the object and its mark change in the same copy.
    inOptions *o = edit(options);
    pb::replace(&o->tcpOptions, inTcpOptionsRetain(tcpOptions));
    o->tcpOptionsDefault = 0;
}
PB_BOOL inOptionsTcpOptionsDefault(inOptions *options) { return PB_BOOL_FROM(read(options)->tcpOptionsDefault); }
void inOptionsSetTcpOptionsDefault(inOptions **options)
{
    inOptions *o = edit(options);
    // As with DNS, contents and mark are reset together.
    pb::replace(&o->tcpOptions, inTcpOptionsCreate());
    o->tcpOptionsDefault = 1;
}

inUdpOptions *inOptionsUdpOptions(inOptions *options) { return inUdpOptionsRetain(read(options)->udpOptions); }
void inOptionsSetUdpOptions(inOptions **options, inUdpOptions *udpOptions)
{
    PB_ASSERT(udpOptions);
    inOptions *o = edit(options);
    pb::replace(&o->udpOptions, inUdpOptionsRetain(udpOptions));
    // From here on the short store form includes the UDP options.
    o->udpOptionsDefault = 0;
}
PB_BOOL inOptionsUdpOptionsDefault(inOptions *options) { return PB_BOOL_FROM(read(options)->udpOptionsDefault); }
void inOptionsSetUdpOptionsDefault(inOptions **options)
{
    inOptions *o = edit(options);
    // Other holders of the previous UDP options keep them; only this object's reference is
    // exchanged.
    pb::replace(&o->udpOptions, inUdpOptionsCreate());
    o->udpOptionsDefault = 1;
}

}  // extern "C"
