/* Static map options: the host (stored through a one-entry table, pb_options_table.h), the two
   lists of port mappings, their store form and the rule by which a list moves a port. */
#include "in/map_static/in_map_static_options.h"
#include "in/map_static/in_map_static_options_private.h"

#include <utility>

#include "in/base/in_address.h"
#include "in/dns/in_dns_idna.h"
#include "in/in_private.h"
#include "in/map_static/in_map_static_port_mapping_private.h"
#include "pb/base/pb_options_table.h"

namespace {

// Holds a host and two ordered port mapping lists as a copy-on-write value. Getters go through
// mapStaticOptionsRead; setters take the address of the caller's pointer and go through
// mapStaticOptionsEdit, which can put a copy there before the change. Storing and restoring send
// the host through the settings table and the lists through two templates shared by TCP and UDP.
// Port lookup is shared as well: the two entry points differ only in how they read a mapping's
// range. A host passes here if it is an acceptable domain name or parses as an address.
PB_BOOL in___MapStaticOptionsHostOk(pbString *host)
{
    if (inDnsIdnaDomainNameOk(host)) return PB_TRUE;
    return PB_BOOL_FROM(pb::adopt(inAddressTryCreateFromString(host)));
}

// Entries pair by position with the slots passed as {&options->host, 1}; a second setting needs a
// second slot and a count of 2 in the release, copy, store and restore calls.
constexpr pb::options::Setting kMapStaticSettings[] = {
    pb::options::text("host", nullptr, in___MapStaticOptionsHostOk).unmarked(),
};

}  // namespace

struct inMapStaticOptions {
    pbObj obj;
    pb::options::Slot host;
    // Order matters, as the first mapping covering a port wins. Both creation functions set both
    // lists, and the code below uses them without null checks.
    pbVector *tcpPortMappings;
    pbVector *udpPortMappings;
};

namespace {

void mapStaticOptionsFree(pbObj *obj)
{
    auto *options = (inMapStaticOptions *)obj;
    pb::options::release({&options->host, 1});
    // Replacing with null drops this object's reference; a copy of the options sharing the vector
    // keeps its own.
    pb::replace(&options->tcpPortMappings, nullptr);
    pb::replace(&options->udpPortMappings, nullptr);
}

inMapStaticOptions *mapStaticOptionsRead(inMapStaticOptions *options)
{
    PB_ASSERT(options);
    return options;
}

// May change *options, so a pointer read from it before an edit must not be used afterwards.
// CreateFrom serves as the copying function.
inMapStaticOptions *mapStaticOptionsEdit(inMapStaticOptions **options)
{
    return in::editable(options, inMapStaticOptionsCreateFrom);
}

/* The list's mappings as an array store, in order; storeOf gives a mapping's store. */
template <class StoreOf>
pbStore *storeList(pbVector *list, StoreOf storeOf)
{
    pbStore *array = pbStoreCreateArray();
    for (PB_INT i = 0; i < pbVectorLength(list); i++) {
        // pbVectorObjAt returns a reference the caller owns, so it is adopted and dropped after
        // each round.
        auto mapping = pb::adopt(pbVectorObjAt(list, i));
        pbStoreAppendStore(&array, pb::adopt(storeOf(mapping.get())).get());
    }
    return array;
}

/* Appends every member of the store at key that is a store and restores as a mapping. */
template <class TryRestore>
void restoreList(pbStore *store, const char *key, pbVector **list, TryRestore tryRestore)
{
    auto array = pb::adopt(pbStoreStoreCstr(store, key, -1));
    // A missing key leaves the list as it was, which is empty when called from Restore.
    if (!array) return;
    for (PB_INT i = 0; i < pbStoreLength(array.get()); i++) {
        auto member = pb::adopt(pbStoreStoreAt(array.get(), i));
        // Skipped members leave no gap: if the second of three is not a store, the third becomes
        // the second mapping, and the order of the rest is kept.
        if (!member) continue;
        if (auto mapping = pb::adopt(tryRestore(member.get()))) pbVectorAppendObj(list, mapping.obj());
    }
}

/* rangeOf gives a mapping's first port and count. */
template <class RangeOf>
PB_BOOL tryMapPort(pbVector *list, PB_INT port, PB_INT *mappedPort, RangeOf rangeOf)
{
    // An empty list means no port restriction, so the port maps to itself. A list with entries is
    // different: a port that none of them covers fails.
    if (pbVectorLength(list) == 0) {
        *mappedPort = port;
        return PB_TRUE;
    }
    // Searches in list order and stops at the first hit, so with overlapping ranges the earlier
    // mapping decides the offset.
    for (PB_INT i = 0; i < pbVectorLength(list); i++) {
        auto mapping = pb::adopt(pbVectorObjAt(list, i));
        const auto [first, count] = rangeOf(mapping.get());
        // The range is half open: first 5000 and count 10 cover 5000 to 5009, while 5010 moves on
        // to the next mapping.
        if (port < first || port >= first + count) continue;
        *mappedPort = in::mapstatic::shiftPort(port, ((in::mapstatic::MappingFields *)mapping.get())->offset);
        return PB_TRUE;
    }
    // *mappedPort is left untouched here, so callers must check the return value before reading
    // it.
    return PB_FALSE;
}

}  // namespace

PB_TYPE_DEFINE(in, IN_MAP_STATIC_OPTIONS, inMapStaticOptions, inMapStaticOptions, mapStaticOptionsFree, nullptr,
               nullptr);

extern "C" {

inMapStaticOptions *inMapStaticOptionsCreate(void)
{
    inMapStaticOptions *options = inMapStaticOptionsCreateObj();
    // Empty vectors rather than null, since length, lookup and store calls use the lists directly.
    options->tcpPortMappings = pbVectorCreate();
    options->udpPortMappings = pbVectorCreate();
    return options;
}

inMapStaticOptions *inMapStaticOptionsCreateFrom(inMapStaticOptions *source)
{
    PB_ASSERT(source);
    inMapStaticOptions *options = inMapStaticOptionsCreateObj();
    pb::options::copy({&options->host, 1}, {&source->host, 1});
    // Shares the vectors instead of copying their elements. The list edits below pass the address
    // of the vector pointer, so the vector calls can put a separate vector there.
    options->tcpPortMappings = pbVectorRetain(source->tcpPortMappings);
    options->udpPortMappings = pbVectorRetain(source->udpPortMappings);
    return options;
}

pbStore *inMapStaticOptionsStore(inMapStaticOptions *options)
{
    mapStaticOptionsRead(options);
    pbStore *store = pbStoreCreate();
    pb::options::store(&store, {&options->host, 1}, kMapStaticSettings, PB_TRUE);
    auto tcp = pb::adopt(storeList(options->tcpPortMappings, [](pbObj *obj) {
        return inMapStaticTcpPortMappingStore(inMapStaticTcpPortMappingFrom(obj));
    }));
    auto udp = pb::adopt(storeList(options->udpPortMappings, [](pbObj *obj) {
        return inMapStaticUdpPortMappingStore(inMapStaticUdpPortMappingFrom(obj));
    }));
    // Written even when empty, so a stored form shows an empty list explicitly; Restore treats an
    // empty list and a missing key alike.
    pbStoreSetStoreCstr(&store, "tcpPortMappings", -1, tcp.get());
    pbStoreSetStoreCstr(&store, "udpPortMappings", -1, udp.get());
    return store;
}

inMapStaticOptions *inMapStaticOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    // Starts from the defaults, so whatever the store lacks or holds in unusable form stays at no
    // host or an empty list.
    auto options = pb::adopt(inMapStaticOptionsCreate());
    pb::options::restore(store, {&options->host, 1}, kMapStaticSettings);
    restoreList(store, "tcpPortMappings", &options->tcpPortMappings, inMapStaticTcpPortMappingTryRestore);
    restoreList(store, "udpPortMappings", &options->udpPortMappings, inMapStaticUdpPortMappingTryRestore);
    return options.release();
}

// The caller gets its own reference, or null when no host is set.
pbString *inMapStaticOptionsHost(inMapStaticOptions *options) { return in::retained(mapStaticOptionsRead(options)->host.text); }

PB_BOOL inMapStaticOptionsHasHost(inMapStaticOptions *options)
{
    return PB_BOOL_FROM(mapStaticOptionsRead(options)->host.text);
}

void inMapStaticOptionsSetHost(inMapStaticOptions **options, pbString *host)
{
    PB_ASSERT(host);
    // The same check the settings table uses, but here a bad host is a caller error and asserts,
    // while on restore it is left out.
    PB_ASSERT(in___MapStaticOptionsHostOk( host ));
    pb::options::setText(mapStaticOptionsEdit(options)->host, host);
}

void inMapStaticOptionsDelHost(inMapStaticOptions **options)
{
    pb::options::setText(mapStaticOptionsEdit(options)->host, nullptr);
}

PB_INT inMapStaticOptionsTcpPortMappingsLength(inMapStaticOptions *options)
{
    return pbVectorLength(mapStaticOptionsRead(options)->tcpPortMappings);
}

pbVector *inMapStaticOptionsTcpPortMappingsVector(inMapStaticOptions *options)
{
    return pbVectorRetain(mapStaticOptionsRead(options)->tcpPortMappings);
}

void inMapStaticOptionsSetTcpPortMappingsVector(inMapStaticOptions **options, pbVector *vec)
{
    PB_ASSERT(vec);
    // Needed because tryMapPort casts each element to MappingFields and reads its range as a TCP
    // range without checking the element's sort.
    PB_ASSERT(pbVectorContainsOnly( vec, inMapStaticTcpPortMappingSort() ));
    // The extra retain is the reference the options keep; the caller's own reference stays with
    // the caller.
    pb::replace(&mapStaticOptionsEdit(options)->tcpPortMappings, pbVectorRetain(vec));
}

void inMapStaticOptionsClearTcpPortMappings(inMapStaticOptions **options)
{
    pbVectorClear(&mapStaticOptionsEdit(options)->tcpPortMappings);
}

// Returns a reference that the caller must release.
inMapStaticTcpPortMapping *inMapStaticOptionsTcpPortMappingAt(inMapStaticOptions *options, PB_INT idx)
{
    return inMapStaticTcpPortMappingFrom(pbVectorObjAt(mapStaticOptionsRead(options)->tcpPortMappings, idx));
}

void inMapStaticOptionsSetTcpPortMappingAt(inMapStaticOptions **options, PB_INT idx, inMapStaticTcpPortMapping *mapping)
{
    PB_ASSERT(mapping);
    pbVectorSetObjAt(&mapStaticOptionsEdit(options)->tcpPortMappings, idx, inMapStaticTcpPortMappingObj(mapping));
}

void inMapStaticOptionsDelTcpPortMappingAt(inMapStaticOptions **options, PB_INT idx)
{
    pbVectorDelAt(&mapStaticOptionsEdit(options)->tcpPortMappings, idx);
}

// An appended mapping is tried last, so it only takes effect for ports that no earlier mapping
// covers.
void inMapStaticOptionsAppendTcpPortMapping(inMapStaticOptions **options, inMapStaticTcpPortMapping *mapping)
{
    PB_ASSERT(mapping);
    pbVectorAppendObj(&mapStaticOptionsEdit(options)->tcpPortMappings, inMapStaticTcpPortMappingObj(mapping));
}

// A prepended mapping is tried first and overrides later ones wherever the ranges overlap.
void inMapStaticOptionsPrependTcpPortMapping(inMapStaticOptions **options, inMapStaticTcpPortMapping *mapping)
{
    PB_ASSERT(mapping);
    pbVectorPrependObj(&mapStaticOptionsEdit(options)->tcpPortMappings, inMapStaticTcpPortMappingObj(mapping));
}

void inMapStaticOptionsInsertTcpPortMapping(inMapStaticOptions **options, PB_INT idx, inMapStaticTcpPortMapping *mapping)
{
    PB_ASSERT(mapping);
    pbVectorInsertObj(&mapStaticOptionsEdit(options)->tcpPortMappings, idx, inMapStaticTcpPortMappingObj(mapping));
}

// Returns false when the list has entries but none covers the port; a TCP port mapped this way
// never consults the UDP list.
PB_BOOL in___MapStaticOptionsTryMapTcpPort(inMapStaticOptions *options, PB_INT port, PB_INT *mappedPort)
{
    PB_ASSERT(IN_TCP_PORT_OK( port ));
    PB_ASSERT(mappedPort);
    return tryMapPort(mapStaticOptionsRead(options)->tcpPortMappings, port, mappedPort, [](pbObj *obj) {
        // Borrowed from the mapping, which tryMapPort keeps alive during the call, so nothing is
        // released here.
        auto *range = inTcpPortRangeFrom(((in::mapstatic::MappingFields *)obj)->portRange);
        return std::pair{inTcpPortRangeFirstPort(range), inTcpPortRangeCount(range)};
    });
}

PB_INT inMapStaticOptionsUdpPortMappingsLength(inMapStaticOptions *options)
{
    return pbVectorLength(mapStaticOptionsRead(options)->udpPortMappings);
}

pbVector *inMapStaticOptionsUdpPortMappingsVector(inMapStaticOptions *options)
{
    return pbVectorRetain(mapStaticOptionsRead(options)->udpPortMappings);
}

void inMapStaticOptionsSetUdpPortMappingsVector(inMapStaticOptions **options, pbVector *vec)
{
    PB_ASSERT(vec);
    // Keeps TCP mappings out of this list, as the lookup below reads every element's range as a
    // UDP range.
    PB_ASSERT(pbVectorContainsOnly( vec, inMapStaticUdpPortMappingSort() ));
    pb::replace(&mapStaticOptionsEdit(options)->udpPortMappings, pbVectorRetain(vec));
}

void inMapStaticOptionsClearUdpPortMappings(inMapStaticOptions **options)
{
    pbVectorClear(&mapStaticOptionsEdit(options)->udpPortMappings);
}

inMapStaticUdpPortMapping *inMapStaticOptionsUdpPortMappingAt(inMapStaticOptions *options, PB_INT idx)
{
    // Passes on the reference from pbVectorObjAt, so releasing it is up to the caller.
    return inMapStaticUdpPortMappingFrom(pbVectorObjAt(mapStaticOptionsRead(options)->udpPortMappings, idx));
}

void inMapStaticOptionsSetUdpPortMappingAt(inMapStaticOptions **options, PB_INT idx, inMapStaticUdpPortMapping *mapping)
{
    PB_ASSERT(mapping);
    pbVectorSetObjAt(&mapStaticOptionsEdit(options)->udpPortMappings, idx, inMapStaticUdpPortMappingObj(mapping));
}

void inMapStaticOptionsDelUdpPortMappingAt(inMapStaticOptions **options, PB_INT idx)
{
    pbVectorDelAt(&mapStaticOptionsEdit(options)->udpPortMappings, idx);
}

void inMapStaticOptionsAppendUdpPortMapping(inMapStaticOptions **options, inMapStaticUdpPortMapping *mapping)
{
    PB_ASSERT(mapping);
    pbVectorAppendObj(&mapStaticOptionsEdit(options)->udpPortMappings, inMapStaticUdpPortMappingObj(mapping));
}

void inMapStaticOptionsPrependUdpPortMapping(inMapStaticOptions **options, inMapStaticUdpPortMapping *mapping)
{
    PB_ASSERT(mapping);
    pbVectorPrependObj(&mapStaticOptionsEdit(options)->udpPortMappings, inMapStaticUdpPortMappingObj(mapping));
}

void inMapStaticOptionsInsertUdpPortMapping(inMapStaticOptions **options, PB_INT idx, inMapStaticUdpPortMapping *mapping)
{
    PB_ASSERT(mapping);
    pbVectorInsertObj(&mapStaticOptionsEdit(options)->udpPortMappings, idx, inMapStaticUdpPortMappingObj(mapping));
}

// Follows the same rule as the TCP lookup on the UDP list: with one mapping of first port 7000 and
// count 2, ports 7000 and 7001 are shifted and 7002 returns false.
PB_BOOL in___MapStaticOptionsTryMapUdpPort(inMapStaticOptions *options, PB_INT port, PB_INT *mappedPort)
{
    PB_ASSERT(IN_UDP_PORT_OK( port ));
    PB_ASSERT(mappedPort);
    return tryMapPort(mapStaticOptionsRead(options)->udpPortMappings, port, mappedPort, [](pbObj *obj) {
        auto *range = inUdpPortRangeFrom(((in::mapstatic::MappingFields *)obj)->portRange);
        return std::pair{inUdpPortRangeFirstPort(range), inUdpPortRangeCount(range)};
    });
}

// Exposes the shift that tryMapPort applies to a matching port, without any list. Port 0 and an
// offset refused by offsetOk assert instead of giving a result.
PB_INT in___MapStaticShiftPort(PB_INT port, PB_INT offset)
{
    PB_ASSERT(port >= 1 && port <= 65535);
    PB_ASSERT(in::mapstatic::offsetOk(offset));
    return in::mapstatic::shiftPort(port, offset);
}

}  // extern "C"
