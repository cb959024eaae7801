/* The address filter's implementation. One region guards every field; the process holds it for
   its whole run, a check only while it takes its references. A rebuild collects into build
   vectors of its own and swaps them in whole when its last look-up has ended, so a check always
   looks up one completed list and never the one being built. An entry whose name the answer says
   has no addresses (no such name, no data) has none from that rebuild on. A rebuild whose
   look-ups got no answer keeps what the failing entries had and is tried again soon, so a stack's
   first address or a DNS outage does not empty the list at once; but an entry keeps its addresses
   that way for one interval at most, so an address a name has left is not allowed for good. */
#include "in/filter/in_filter_private.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "cs/object/cs_object_observer.h"
#include "in/dns/in_dns_idna.h"
#include "in/dns/in_dns_query_addresses.h"
#include "in/dns/in_dns_query_addresses_private.h"
#include "in/dns/in_dns_query_srv.h"
#include "in/dns/in_dns_query_srv_private.h"
#include "in/in_private.h"
#include "in/stack/in_stack.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_region.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string_format.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_timestamp.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

struct in___FilterImp {
    pbObj obj;
    trStream *trs;
    pbProcess *isProcess;
    pbSignalable *signalable;
    pbTimer *timer;
    pbRegion *region;
    struct inFilterOptions *options;
    struct inFilterOptions *optionsInForce;
    csObjectObserver *stackObserver;
    inStack *stack;
    pbVector *addressesVector;
    pbVector *matchingBitsVector;
    /* The store form of the entry each pair came from: a failing entry keeps its pairs by value,
       so a new options object with the same entries keeps them too. */
    pbVector *entryKeysVector;
    /* The delay of the next try after a failed rebuild; 0 after one that succeeded. */
    PB_INT retryDelay;
    /* The entries whose look-ups failed without an answer in the rebuilds up to the last, each
       since the first of those: entry key -> the timestamp (boxed) at which the pairs it keeps
       lapse, one rebuild interval after that first failure. */
    pbDict *lapsesDict;
    /* The same list as the check's sorted set of ranges, swapped in with the two vectors. */
    pbBuffer *allowTable;
    PB_BOOL buildRebuilding;
    trStream *rebuildTrs;
    pbDict *buildDnsQueryAddressesDict;
    pbDict *buildDnsQuerySrvDict;
    pbVector *buildAddressesVector;
    pbVector *buildMatchingBitsVector;
    pbVector *buildEntryKeysVector;
    /* The keys of the entries a look-up failed for without an answer. */
    pbDict *buildFailedDict;
};

namespace {

constexpr PB_INT kLinkFlags = TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD;
constexpr PB_INT kFirstRetryDelay = 1000;

/* The list as one sorted set: each pair becomes the range of addresses it accepts (an exact pair
   a range of one), ordered by address length (so also version) and first address, ranges that
   overlap merged. A check is then one binary search, whatever the list's length. */
struct Range {
    uint8_t length;
    uint8_t low[16];
    uint8_t high[16];
};
static_assert(alignof(Range) == 1, "ranges are read from a buffer's bytes");

int compareLow(const Range &range, size_t length, const uint8_t *bytes)
{
    if (range.length != length) return range.length < length ? -1 : 1;
    return memcmp(range.low, bytes, length);
}

}  // namespace

extern "C" {

/* Pairs whose matching bits exceed their address's length accept nothing and are left out. */
pbBuffer *in___FilterAllowTableCreate(pbVector *addresses, pbVector *matchingBits)
{
    PB_ASSERT(pbVectorLength( addresses ) == pbVectorLength( matchingBits ));
    std::vector<Range> ranges;
    ranges.reserve((size_t)pbVectorLength(addresses));
    for (PB_INT i = 0; i < pbVectorLength(addresses); i++) {
        inAddress *address = inAddressFrom(pbVectorBacking(addresses)[i]);
        const PB_INT length = inAddressLength(address);
        PB_INT bits = pbBoxedIntValue(pbBoxedIntFrom(pbVectorBacking(matchingBits)[i]));
        if (bits < 0) bits = 8 * length;
        if (bits > 8 * length) continue;
        Range range = {};
        range.length = (uint8_t)length;
        const uint8_t *bytes = inAddressBacking(address);
        for (PB_INT k = 0; k < length; k++) {
            const PB_INT kept = bits - 8 * k;
            const uint8_t mask = kept >= 8 ? 0xff : kept <= 0 ? 0 : (uint8_t)(0xff00 >> kept);
            range.low[k] = bytes[k] & mask;
            range.high[k] = (uint8_t)(bytes[k] | ~mask);
        }
        ranges.push_back(range);
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) {
        return a.length != b.length ? a.length < b.length : memcmp(a.low, b.low, a.length) < 0;
    });
    // A range that starts inside the one before joins it.
    size_t kept = 0;
    for (const Range &range : ranges) {
        Range &last = ranges[kept - (kept > 0)];
        if (kept > 0 && last.length == range.length && memcmp(range.low, last.high, range.length) <= 0) {
            if (memcmp(range.high, last.high, range.length) > 0) memcpy(last.high, range.high, range.length);
            continue;
        }
        ranges[kept++] = range;
    }
    if (kept == 0) return pbBufferCreate();
    return pbBufferCreateFromBytesCopy(ranges.data(), (PB_INT)(kept * sizeof(Range)));
}

PB_BOOL in___FilterAllowTableAccepts(pbBuffer *table, inAddress *address)
{
    PB_ASSERT(table);
    PB_ASSERT(address);
    const size_t length = (size_t)inAddressLength(address);
    const uint8_t *bytes = inAddressBacking(address);
    const Range *ranges = reinterpret_cast<const Range *>(pbBufferBacking(table));
    // The last range that starts at or before the address.
    size_t lo = 0, hi = (size_t)pbBufferLength(table) / sizeof(Range);
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (compareLow(ranges[mid], length, bytes) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return PB_FALSE;
    const Range &range = ranges[lo - 1];
    return PB_BOOL_FROM(range.length == length && memcmp(bytes, range.high, length) <= 0);
}

}  // extern "C"

namespace {

void checkBuildFields(in___FilterImp *imp)
{
    PB_ASSERT(PB_BOOL_FROM( imp->buildRebuilding ) == PB_BOOL_FROM( imp->buildDnsQueryAddressesDict ));
    PB_ASSERT(PB_BOOL_FROM( imp->buildRebuilding ) == PB_BOOL_FROM( imp->buildDnsQuerySrvDict ));
    PB_ASSERT(PB_BOOL_FROM( imp->buildRebuilding ) == PB_BOOL_FROM( imp->buildAddressesVector ));
    PB_ASSERT(PB_BOOL_FROM( imp->buildRebuilding ) == PB_BOOL_FROM( imp->buildMatchingBitsVector ));
    PB_ASSERT(PB_BOOL_FROM( imp->buildRebuilding ) == PB_BOOL_FROM( imp->buildEntryKeysVector ));
    PB_ASSERT(PB_BOOL_FROM( imp->buildRebuilding ) == PB_BOOL_FROM( imp->buildFailedDict ));
}

/* Drops the build fields; pending look-ups stop waking the process and their results go unused. */
void dropBuild(in___FilterImp *imp)
{
    for (pbDict *dict : {imp->buildDnsQueryAddressesDict, imp->buildDnsQuerySrvDict})
        for (PB_INT i = 0; dict && i < pbDictLength(dict); i++) {
            auto query = pb::adopt(pbDictKeyAt(dict, i));
            if (pbObjSort(query.get()) == inDnsQuerySrvSort())
                inDnsQuerySrvEndDelSignalable(inDnsQuerySrvFrom(query.get()), imp->signalable);
            else
                inDnsQueryAddressesEndDelSignalable(inDnsQueryAddressesFrom(query.get()), imp->signalable);
        }
    imp->buildRebuilding = PB_FALSE;
    pb::replace(&imp->buildDnsQueryAddressesDict, nullptr);
    pb::replace(&imp->buildDnsQuerySrvDict, nullptr);
    pb::replace(&imp->buildAddressesVector, nullptr);
    pb::replace(&imp->buildMatchingBitsVector, nullptr);
    pb::replace(&imp->buildEntryKeysVector, nullptr);
    pb::replace(&imp->buildFailedDict, nullptr);
}

pb::Ref<trAnchor> rebuildAnchor(in___FilterImp *imp) { return pb::adopt(trAnchorCreate(imp->rebuildTrs, kLinkFlags)); }

void queryAddresses(in___FilterImp *imp, pbString *name, inFilterEntry *entry)
{
    auto query = pb::adopt(inDnsQueryAddressesCreate(imp->stack, name, rebuildAnchor(imp).get()));
    inDnsQueryAddressesEndAddSignalable(query.get(), imp->signalable);
    pbDictSetObjKey(&imp->buildDnsQueryAddressesDict, inDnsQueryAddressesObj(query.get()), inFilterEntryObj(entry));
}

void querySrv(in___FilterImp *imp, pbString *name, inFilterEntry *entry)
{
    auto query = pb::adopt(inDnsQuerySrvCreate(imp->stack, name, rebuildAnchor(imp).get()));
    inDnsQuerySrvEndAddSignalable(query.get(), imp->signalable);
    pbDictSetObjKey(&imp->buildDnsQuerySrvDict, inDnsQuerySrvObj(query.get()), inFilterEntryObj(entry));
}

pb::Ref<pbStore> entryKey(inFilterEntry *entry) { return pb::adopt(inFilterEntryStore(entry)); }

void appendPair(in___FilterImp *imp, pbObj *address, pbObj *bits, pbObj *key)
{
    pbVectorAppendObj(&imp->buildAddressesVector, address);
    pbVectorAppendObj(&imp->buildMatchingBitsVector, bits);
    pbVectorAppendObj(&imp->buildEntryKeysVector, key);
}

/* An address the entry's version restriction lets through, with the entry's matching bits. */
void collectAddress(in___FilterImp *imp, inAddress *address, inFilterEntry *entry)
{
    if (inFilterEntryHasAddressVersion(entry) && inFilterEntryAddressVersion(entry) != inAddressVersion(address))
        return;
    auto bits = pb::adopt(pbBoxedIntCreate(inFilterEntryAddressMatchingBits(entry)));
    appendPair(imp, inAddressObj(address), pbBoxedIntObj(bits.get()), pbStoreObj(entryKey(entry).get()));
}

void markFailed(in___FilterImp *imp, inFilterEntry *entry)
{
    auto key = entryKey(entry);
    pbDictSetObjKey(&imp->buildFailedDict, pbStoreObj(key.get()), pbStoreObj(key.get()));
}

/* now + ms, held at the largest integer: such a time is never reached. */
PB_INT timeAfter(PB_INT now, PB_INT ms) { return pbIntAddOk(now, ms) ? now + ms : PB_INT_MAX; }

/* When the pairs an entry keeps lapse; PB_INT_MAX for one not failing. */
PB_INT lapseOf(in___FilterImp *imp, pbObj *key)
{
    auto lapse = pb::adopt(imp->lapsesDict ? pbDictObjKey(imp->lapsesDict, key) : nullptr);
    return lapse ? pbBoxedIntValue(pbBoxedIntFrom(lapse.get())) : PB_INT_MAX;
}

/* The entries failing this time without an answer, each with the time its kept pairs lapse: that
   of its failures before in a row, else one interval from now. Returns the earliest that has not
   passed (PB_INT_MAX for none). */
PB_INT renewLapses(in___FilterImp *imp, PB_INT now, PB_INT interval)
{
    auto lapses = pb::adopt(pbDictCreate());
    PB_INT earliest = PB_INT_MAX;
    for (PB_INT i = 0; i < pbDictLength(imp->buildFailedDict); i++) {
        auto key = pb::adopt(pbDictKeyAt(imp->buildFailedDict, i));
        PB_INT at = lapseOf(imp, key.get());
        if (at == PB_INT_MAX) at = timeAfter(now, interval);
        if (at > now) earliest = std::min(earliest, at);
        auto boxed = pb::adopt(pbBoxedIntCreate(at));
        pbDictSetObjKey(lapses.ptr(), key.get(), pbBoxedIntObj(boxed.get()));
    }
    pb::replace(&imp->lapsesDict, lapses.release());
    return earliest;
}

/* The pairs of the list in force whose entries failed this time without an answer: such a failure
   leaves an entry what it had, not nothing, until its pairs lapse. */
void keepFailedPairs(in___FilterImp *imp, PB_INT now)
{
    for (PB_INT i = 0; i < pbVectorLength(imp->entryKeysVector); i++) {
        pbObj *key = pbVectorBacking(imp->entryKeysVector)[i];
        if (pbDictHasObjKey(imp->buildFailedDict, key) && lapseOf(imp, key) > now)
            appendPair(imp, pbVectorBacking(imp->addressesVector)[i], pbVectorBacking(imp->matchingBitsVector)[i], key);
    }
}

/* Takes the pairs that have lapsed out of the list in force, also while a rebuild waits for its
   look-ups: a look-up that takes long keeps no address past its time. */
void dropLapsedPairs(in___FilterImp *imp, PB_INT now)
{
    if (!imp->lapsesDict || pbDictLength(imp->lapsesDict) == 0) return;
    auto addresses = pb::adopt(pbVectorCreate());
    auto bits = pb::adopt(pbVectorCreate());
    auto keys = pb::adopt(pbVectorCreate());
    bool dropped = false;
    for (PB_INT i = 0; i < pbVectorLength(imp->entryKeysVector); i++) {
        pbObj *key = pbVectorBacking(imp->entryKeysVector)[i];
        if (lapseOf(imp, key) <= now) {
            dropped = true;
            continue;
        }
        pbVectorAppendObj(addresses.ptr(), pbVectorBacking(imp->addressesVector)[i]);
        pbVectorAppendObj(bits.ptr(), pbVectorBacking(imp->matchingBitsVector)[i]);
        pbVectorAppendObj(keys.ptr(), key);
    }
    if (!dropped) return;
    trStreamSetNotable(imp->trs);
    trStreamTextCstr(imp->trs, "[dropLapsedPairs()] addresses of failing look-ups lapsed", -1);
    pb::replace(&imp->allowTable, in___FilterAllowTableCreate(addresses.get(), bits.get()));
    pb::replace(&imp->addressesVector, addresses.release());
    pb::replace(&imp->matchingBitsVector, bits.release());
    pb::replace(&imp->entryKeysVector, keys.release());
}

/* The earliest lapse still to come of the pairs in force, or PB_INT_MAX. */
PB_INT nextLapse(in___FilterImp *imp, PB_INT now)
{
    PB_INT earliest = PB_INT_MAX;
    for (PB_INT i = 0; i < pbVectorLength(imp->entryKeysVector); i++) {
        const PB_INT at = lapseOf(imp, pbVectorBacking(imp->entryKeysVector)[i]);
        if (at > now) earliest = std::min(earliest, at);
    }
    return earliest;
}

/* 1 s, doubling with each failure in a row, at most the interval. */
PB_INT nextRetryDelay(PB_INT previous, PB_INT interval)
{
    if (previous == 0) return interval < kFirstRetryDelay ? interval : kFirstRetryDelay;
    return previous > interval / 2 ? interval : previous * 2;
}

void startRebuild(in___FilterImp *imp)
{
    dropBuild(imp);
    imp->buildRebuilding = PB_TRUE;
    pb::replace(&imp->rebuildTrs, trStreamCreateCstr("in___FilterImpRebuild()", -1));
    auto link = pb::adopt(trAnchorCreate(imp->trs, kLinkFlags));
    trAnchorComplete(link.get(), imp->rebuildTrs);
    pbTimerUnschedule(imp->timer);
    // The run the lapse of kept pairs asks for comes also while the rebuild waits.
    const PB_INT lapse = nextLapse(imp, pbTimestamp());
    if (lapse != PB_INT_MAX) pbTimerScheduleAt(imp->timer, lapse);
    imp->buildDnsQueryAddressesDict = pbDictCreate();
    imp->buildDnsQuerySrvDict = pbDictCreate();
    imp->buildAddressesVector = pbVectorCreate();
    imp->buildMatchingBitsVector = pbVectorCreate();
    imp->buildEntryKeysVector = pbVectorCreate();
    imp->buildFailedDict = pbDictCreate();

    auto entries = pb::adopt(inFilterOptionsEntriesVector(imp->optionsInForce));
    for (PB_INT i = 0; i < pbVectorLength(entries.get()); i++) {
        auto entry = pb::adopt(inFilterEntryFrom(pbVectorObjAt(entries.get(), i)));
        auto host = pb::adopt(inFilterEntryHost(entry.get()));
        const PB_INT flags = inFilterEntryFlags(entry.get());
        if (flags & IN_FILTER_ENTRY_FLAG_ADDRESS)
            if (auto address = pb::adopt(inAddressTryCreateFromString(host.get())))
                collectAddress(imp, address.get(), entry.get());
        if (!imp->stack) continue;
        if ((flags & IN_FILTER_ENTRY_FLAG_DNS_QUERY_ADDRESSES) && inDnsIdnaDomainNameOk(host.get()))
            queryAddresses(imp, host.get(), entry.get());
        if (!(flags & IN_FILTER_ENTRY_FLAG_DNS_QUERY_SRV)) continue;
        for (PB_INT p = 0; p < inFilterEntryDnsSrvPrefixesLength(entry.get()); p++) {
            auto prefix = pb::adopt(inFilterEntryDnsSrvPrefixAt(entry.get(), p));
            auto name = pb::adopt(pbStringCreateFromFormatCstr("%s.%s", -1, prefix.get(), host.get()));
            if (inDnsIdnaDomainNameOk(name.get())) querySrv(imp, name.get(), entry.get());
        }
    }
}

/* Ends the rebuild startRebuild began: the list without repeated (address, bits) pairs, the first
   of each kept; the trace property shows the pairs' texts in sorted order. */
void in___FilterImpRebuild(in___FilterImp *imp)
{
    const PB_INT now = pbTimestamp();
    const PB_INT interval = inFilterOptionsRebuildInterval(imp->optionsInForce);
    const bool failed = pbDictLength(imp->buildFailedDict) > 0;
    const PB_INT lapse = renewLapses(imp, now, interval);
    if (failed) keepFailedPairs(imp, now);
    auto addresses = pb::adopt(pbVectorCreate());
    auto bits = pb::adopt(pbVectorCreate());
    auto keys = pb::adopt(pbVectorCreate());
    auto seen = pb::adopt(pbDictCreate());
    for (PB_INT i = 0; i < pbVectorLength(imp->buildAddressesVector); i++) {
        pbObj *address = pbVectorBacking(imp->buildAddressesVector)[i];
        pbObj *matching = pbVectorBacking(imp->buildMatchingBitsVector)[i];
        auto text =
            pb::adopt(pbStringCreateFromFormatCstr("%o/%i", -1, address, pbBoxedIntValue(pbBoxedIntFrom(matching))));
        if (pbDictHasStringKey(seen.get(), text.get())) continue;
        pbDictSetStringKey(seen.ptr(), text.get(), pbStringObj(text.get()));
        pbVectorAppendObj(addresses.ptr(), address);
        pbVectorAppendObj(bits.ptr(), matching);
        pbVectorAppendObj(keys.ptr(), pbVectorBacking(imp->buildEntryKeysVector)[i]);
    }
    auto texts = pb::adopt(pbDictKeysVector(seen.get()));
    pbVectorQsort(texts.ptr());
    auto store = pb::adopt(pbStoreCreateArray());
    for (PB_INT i = 0; i < pbVectorLength(texts.get()); i++)
        pbStoreAppendValue(store.ptr(), pbStringFrom(pbVectorBacking(texts.get())[i]));
    trStreamSetPropertyCstrStore(imp->rebuildTrs, "inFilterAddresses", -1, store.get());

    imp->retryDelay = failed ? nextRetryDelay(imp->retryDelay, interval) : 0;
    if (failed) {
        trStreamSetNotable(imp->rebuildTrs);
        trStreamTextFormatCstr(imp->rebuildTrs, "[in___FilterImpRebuild()] look-ups failed, again in %i ms", -1,
                               imp->retryDelay);
    }

    dropBuild(imp);
    pb::replace(&imp->allowTable, in___FilterAllowTableCreate(addresses.get(), bits.get()));
    pb::replace(&imp->addressesVector, addresses.release());
    pb::replace(&imp->matchingBitsVector, bits.release());
    pb::replace(&imp->entryKeysVector, keys.release());
    // An interval the clock cannot reach means "never"; a retry comes no later than the lapse of
    // the pairs kept.
    if (failed && lapse != PB_INT_MAX && lapse - now < imp->retryDelay)
        pbTimerScheduleAt(imp->timer, lapse);
    else
        pb___TimerScheduleOrInfinite(imp->timer, failed ? imp->retryDelay : interval);
}

/* Takes what has ended, in dictionary order, up to the first look-up still pending. */
void collect(in___FilterImp *imp)
{
    if (!imp->buildRebuilding) return;
    while (pbDictLength(imp->buildDnsQuerySrvDict) > 0) {
        auto query = pb::adopt(inDnsQuerySrvFrom(pbDictKeyAt(imp->buildDnsQuerySrvDict, 0)));
        if (!inDnsQuerySrvEnd(query.get())) break;
        auto entry = pb::adopt(inFilterEntryFrom(pbDictValueAt(imp->buildDnsQuerySrvDict, 0)));
        pbDictDelAt(&imp->buildDnsQuerySrvDict, 0);
        if (inDnsQuerySrvError(query.get())) {
            if (!in___DnsQuerySrvNotFound(query.get())) markFailed(imp, entry.get());
            continue;
        }
        auto records = pb::adopt(inDnsQuerySrvDataInSrvsVector(query.get()));
        for (PB_INT i = 0; records && i < pbVectorLength(records.get()); i++) {
            auto target = pb::adopt(inDnsDataInSrvTarget(inDnsDataInSrvFrom(pbVectorBacking(records.get())[i])));
            if (target && inDnsIdnaDomainNameOk(target.get())) queryAddresses(imp, target.get(), entry.get());
        }
    }
    while (pbDictLength(imp->buildDnsQueryAddressesDict) > 0) {
        auto query = pb::adopt(inDnsQueryAddressesFrom(pbDictKeyAt(imp->buildDnsQueryAddressesDict, 0)));
        if (!inDnsQueryAddressesEnd(query.get())) break;
        auto entry = pb::adopt(inFilterEntryFrom(pbDictValueAt(imp->buildDnsQueryAddressesDict, 0)));
        pbDictDelAt(&imp->buildDnsQueryAddressesDict, 0);
        if (inDnsQueryAddressesError(query.get())) {
            if (!in___DnsQueryAddressesNotFound(query.get())) markFailed(imp, entry.get());
            continue;
        }
        auto found = pb::adopt(inDnsQueryAddressesAddressesVector(query.get()));
        for (PB_INT i = 0; found && i < pbVectorLength(found.get()); i++)
            collectAddress(imp, inAddressFrom(pbVectorBacking(found.get())[i]), entry.get());
    }
    if (pbDictLength(imp->buildDnsQuerySrvDict) == 0 && pbDictLength(imp->buildDnsQueryAddressesDict) == 0)
        in___FilterImpRebuild(imp);
}

/* One run; the region is held. */
void run(in___FilterImp *imp)
{
    checkBuildFields(imp);
    dropLapsedPairs(imp, pbTimestamp());
    bool optionsChanged = false;
    if (imp->options != imp->optionsInForce) {
        optionsChanged = in::compareObj(imp->options, imp->optionsInForce) != 0;
        pb::replace(&imp->optionsInForce, inFilterOptionsRetain(imp->options));
        if (optionsChanged) {
            auto store = pb::adopt(inFilterOptionsStore(imp->optionsInForce, PB_FALSE));
            trStreamSetConfiguration(imp->trs, store.get());
            auto name = pb::adopt(inFilterOptionsStackName(imp->optionsInForce));
            auto fixed = pb::adopt(inFilterOptionsStack(imp->optionsInForce));
            csObjectObserverConfigure(imp->stackObserver, name.get(), fixed ? inStackObj(fixed.get()) : nullptr);
        }
    }
    // The observer's signal fires once: registered again on every run.
    csObjectObserverUpdateAddSignalable(imp->stackObserver, imp->signalable);
    auto observed = pb::adopt(csObjectObserverObject(imp->stackObserver));
    if (observed.get() != (pbObj *)imp->stack) {
        pb::replace(&imp->stack, observed ? inStackFrom(observed.release()) : nullptr);
        if (imp->stack) {
            auto anchor = pb::adopt(trAnchorCreateWithAnnotationCstr(imp->trs, kLinkFlags, "inFilterInStack", -1));
            inStackTraceCompleteAnchor(imp->stack, anchor.get());
        }
        startRebuild(imp);
    } else if (optionsChanged || (!pbTimerScheduled(imp->timer) && !imp->buildRebuilding)) {
        startRebuild(imp);
    }
    collect(imp);
    checkBuildFields(imp);
}

void processFunc(pbObj *argument)
{
    in___FilterImp *imp = in___FilterImpFrom(argument);
    pb::RegionGuard guard(imp->region, true);
    if (pbProcessHalted(imp->isProcess)) return;
    run(imp);
}

void filterImpFree(pbObj *obj)
{
    in___FilterImp *imp = in___FilterImpFrom(obj);
    if (imp->signalable) {
        dropBuild(imp);
        if (imp->stackObserver) csObjectObserverUpdateDelSignalable(imp->stackObserver, imp->signalable);
    }
    if (imp->timer) pbTimerUnschedule(imp->timer);
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->isProcess, nullptr);
    pb::replace(&imp->signalable, nullptr);
    pb::replace(&imp->timer, nullptr);
    pb::replace(&imp->region, nullptr);
    pb::replace(&imp->options, nullptr);
    pb::replace(&imp->optionsInForce, nullptr);
    pb::replace(&imp->stackObserver, nullptr);
    pb::replace(&imp->stack, nullptr);
    pb::replace(&imp->addressesVector, nullptr);
    pb::replace(&imp->matchingBitsVector, nullptr);
    pb::replace(&imp->entryKeysVector, nullptr);
    pb::replace(&imp->lapsesDict, nullptr);
    pb::replace(&imp->allowTable, nullptr);
    pb::replace(&imp->rebuildTrs, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(in, IN___FILTER_IMP, in___FilterImp, in___FilterImp, filterImpFree, nullptr, nullptr);

extern "C" {

in___FilterImp *in___FilterImpCreate(struct inFilterOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    auto imp = pb::adopt(in___FilterImpCreateObj());
    imp->isProcess = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, processFunc, in___FilterImpObj(imp.get()),
                                        "in___FilterImpProcessFunc");
    imp->signalable = pbSignalableCreateWithProcess(imp->isProcess);
    imp->timer = pbTimerCreateWithProcess(imp->isProcess);
    imp->region = pbRegionCreate();
    imp->options = inFilterOptionsRetain(options);
    imp->stackObserver = csObjectObserverCreateWithRequiredSort(inStackSort());
    imp->addressesVector = pbVectorCreate();
    imp->matchingBitsVector = pbVectorCreate();
    imp->entryKeysVector = pbVectorCreate();
    imp->allowTable = pbBufferCreate();
    imp->trs = trStreamCreateCstr("IN_FILTER", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    {
        pb::RegionGuard guard(imp->region, true);
        run(imp.get());
    }
    return imp.release();
}

void in___FilterImpHalt(in___FilterImp *imp)
{
    PB_ASSERT(imp);
    pb::RegionGuard guard(imp->region, true);
    PB_ASSERT(!pbProcessHalted( imp->isProcess ));
    pbProcessHalt(imp->isProcess);
    pbTimerUnschedule(imp->timer);
    trStreamTextCstr(imp->trs, "[in___FilterImpHalt()]", -1);
}

void in___FilterImpTraceCompleteAnchor(in___FilterImp *imp, trAnchor *anchor)
{
    PB_ASSERT(imp);
    trAnchorComplete(anchor, imp->trs);
}

struct inFilterOptions *in___FilterImpOptions(in___FilterImp *imp)
{
    PB_ASSERT(imp);
    pb::RegionGuard guard(imp->region, false);
    return inFilterOptionsRetain(imp->options);
}

void in___FilterImpSetOptions(in___FilterImp *imp, struct inFilterOptions *options)
{
    PB_ASSERT(imp);
    PB_ASSERT(options);
    pb::Ref<struct inFilterOptions> old;
    {
        pb::RegionGuard guard(imp->region, true);
        old = pb::adopt(imp->options);
        imp->options = inFilterOptionsRetain(options);
    }
    pbProcessSchedule(imp->isProcess);
}

PB_BOOL in___FilterImpCheck(in___FilterImp *imp, inAddress *address)
{
    PB_ASSERT(imp);
    PB_ASSERT(address);
    pb::Ref<struct inFilterOptions> inForce;
    pb::Ref<inAddress> stackAddress;
    pb::Ref<pbBuffer> table;
    {
        pb::RegionGuard guard(imp->region, false);
        pbVector *addressesVector = imp->addressesVector, *matchingBitsVector = imp->matchingBitsVector;
        PB_ASSERT(pbVectorLength( addressesVector ) == pbVectorLength( matchingBitsVector ));
        inForce = pb::retain(imp->optionsInForce);
        if (imp->stack) stackAddress = pb::adopt(inStackAddress(imp->stack));
        table = pb::retain(imp->allowTable);
    }
    if (stackAddress && inForce && inFilterOptionsStackAddressPermitted(inForce.get()) &&
        inAddressEquals(stackAddress.get(), address))
        return PB_TRUE;
    return in___FilterAllowTableAccepts(table.get(), address);
}

}  // extern "C"
