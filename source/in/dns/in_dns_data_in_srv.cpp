/* SRV record data: the value, its order (higher priority first) and text, and the order in which
   a client tries a set of them. */
#include "in/dns/in_dns_data_in_srv.h"

#include <map>
#include <vector>

#include "in/dns/in_dns_idna.h"
#include "pb/base/pb_random.h"
#include "pb/base/pb_string_format.h"
#include "in/in_private.h"
#include "pb/runtime/pb_ref.h"

// Holds SRV record data as a reference-counted object and works out the order in which to try a
// set of records. Create checks the numbers and the target; the setters check a new value in the
// same way and then write through in::editable, which gets CreateFrom as its copy function.
// srvCompare and srvToString are passed to the type definition as the type's order and text.
// inDnsDataInSrvVectorOrder groups records by priority and leaves the draw within a group to
// appendGroup. A null target stands for no target.
struct inDnsDataInSrv {
    pbObj obj;
    PB_INT priority;
    PB_INT weight;
    PB_INT port;
    pbString *target;
};

namespace {

// Gives up the reference to the target; the object's own memory is not freed here.
void srvFree(pbObj *obj)
{
    auto *srv = (inDnsDataInSrv *)obj;
    if (srv->target) pbStringRelease(srv->target);
    srv->target = nullptr;
}

PB_INT sign(PB_INT difference) { return difference < 0 ? -1 : difference > 0 ? 1 : 0; }

// The priority operands are swapped, so the higher number sorts first: 20 comes before 10 here,
// while inDnsDataInSrvVectorOrder tries 10 first. Weight, target and port ascend, and a record
// without a target sorts before one with a target.
PB_INT srvCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (inDnsDataInSrv *)objA, *b = (inDnsDataInSrv *)objB;
    if (a->priority != b->priority) return sign(b->priority - a->priority);
    if (a->weight != b->weight) return sign(a->weight - b->weight);
    if (!a->target != !b->target) return a->target ? 1 : -1;
    if (a->target) {
        const PB_INT byTarget = pbStringCompare(a->target, b->target);
        if (byTarget) return byTarget;
    }
    return sign(a->port - b->port);
}

pbString *srvToString(pbObj *obj)
{
    auto *srv = (inDnsDataInSrv *)obj;
    return pbStringCreateFromFormatCstr("%i %i %i %s", -1, srv->priority, srv->weight, srv->port, srv->target);
}

}  // namespace

PB_TYPE_DEFINE(in, IN_DNS_DATA_IN_SRV, inDnsDataInSrv, inDnsDataInSrv, srvFree, srvCompare, srvToString);

namespace {

/* One priority's records in the order to try them: the weighted ones drawn by weight, then those
   of weight 0 in random order. */
void appendGroup(pbVector **out, const std::vector<inDnsDataInSrv *> &group)
{
    std::vector<inDnsDataInSrv *> weighted, unweighted;
    // Total weight of the records still to be drawn; records of weight 0 add nothing, so it
    // matches the weighted list.
    PB_INT sum = 0;
    for (inDnsDataInSrv *srv : group) {
        (srv->weight > 0 ? weighted : unweighted).push_back(srv);
        sum += srv->weight;
    }
    // Each round draws one record in proportion to its weight and removes it. With weights 10 and
    // 30 the sum is 40: r from 0 to 10 picks the first, 11 to 40 the second.
    while (!weighted.empty()) {
        // r may be 0, so the first remaining record wins with weight + 1 chances of sum + 1.
        const PB_INT r = pbRandomNonNegativeIntRange(0, sum);
        PB_INT running = 0;
        // The search stops at the last record without testing it, so pick stays within the list.
        size_t pick = 0;
        while (pick + 1 < weighted.size() && (running += weighted[pick]->weight) < r) pick++;
        pbVectorAppendObj(out, inDnsDataInSrvObj(weighted[pick]));
        // The weight is subtracted before the erase, after which the index no longer refers to
        // this record.
        sum -= weighted[pick]->weight;
        weighted.erase(weighted.begin() + (ptrdiff_t)pick);
    }
    while (!unweighted.empty()) {
        // The upper bound is itself a possible result, hence size minus one.
        const PB_INT pick = pbRandomNonNegativeIntRange(0, (PB_INT)unweighted.size() - 1);
        pbVectorAppendObj(out, inDnsDataInSrvObj(unweighted[(size_t)pick]));
        unweighted.erase(unweighted.begin() + pick);
    }
}

}  // namespace

extern "C" {

// Aborts on a number outside 0 to 65535 or a target that is not an acceptable domain name. The
// object takes its own reference to the target, so the caller keeps theirs.
inDnsDataInSrv *inDnsDataInSrvCreate(PB_INT priority, PB_INT weight, PB_INT port, pbString *optionalTarget)
{
    PB_ASSERT(IN_DNS_DATA_IN_SRV_NUMBER_OK( priority ));
    PB_ASSERT(IN_DNS_DATA_IN_SRV_NUMBER_OK( weight ));
    PB_ASSERT(IN_DNS_DATA_IN_SRV_NUMBER_OK( port ));
    PB_ASSERT(!optionalTarget || inDnsIdnaDomainNameOk( optionalTarget ));
    inDnsDataInSrv *srv = inDnsDataInSrvCreateObj();
    srv->priority = priority;
    srv->weight = weight;
    srv->port = port;
    if (optionalTarget) srv->target = pbStringRetain(optionalTarget);
    return srv;
}

inDnsDataInSrv *inDnsDataInSrvCreateFrom(inDnsDataInSrv *source)
{
    PB_ASSERT(source);
    return inDnsDataInSrvCreate(source->priority, source->weight, source->port, source->target);
}

PB_INT inDnsDataInSrvPriority(inDnsDataInSrv *srv)
{
    PB_ASSERT(srv);
    return srv->priority;
}

PB_INT inDnsDataInSrvWeight(inDnsDataInSrv *srv)
{
    PB_ASSERT(srv);
    return srv->weight;
}

PB_INT inDnsDataInSrvPort(inDnsDataInSrv *srv)
{
    PB_ASSERT(srv);
    return srv->port;
}

pbString *inDnsDataInSrvTarget(inDnsDataInSrv *srv)
{
    PB_ASSERT(srv);
    // The caller gets a reference of its own to release, or null when there is no target.
    return srv->target ? pbStringRetain(srv->target) : nullptr;
}

PB_BOOL inDnsDataInSrvHasTarget(inDnsDataInSrv *srv)
{
    PB_ASSERT(srv);
    return PB_BOOL_FROM(srv->target);
}

void inDnsDataInSrvSetPriority(inDnsDataInSrv **srv, PB_INT priority)
{
    PB_ASSERT(IN_DNS_DATA_IN_SRV_NUMBER_OK( priority ));
    // The value is copy-on-write, so *srv may point to a different object afterwards; pointers
    // taken from it before the call should not be relied on.
    in::editable(srv, inDnsDataInSrvCreateFrom)->priority = priority;
}

void inDnsDataInSrvSetWeight(inDnsDataInSrv **srv, PB_INT weight)
{
    PB_ASSERT(IN_DNS_DATA_IN_SRV_NUMBER_OK( weight ));
    in::editable(srv, inDnsDataInSrvCreateFrom)->weight = weight;
}

void inDnsDataInSrvSetPort(inDnsDataInSrv **srv, PB_INT port)
{
    PB_ASSERT(IN_DNS_DATA_IN_SRV_NUMBER_OK( port ));
    in::editable(srv, inDnsDataInSrvCreateFrom)->port = port;
}

void inDnsDataInSrvSetTarget(inDnsDataInSrv **srv, pbString *target)
{
    PB_ASSERT(inDnsIdnaDomainNameOk( target ));
    // The new reference is taken before the old one is dropped, so setting the string already held
    // does not lose it.
    pb::replace(&in::editable(srv, inDnsDataInSrvCreateFrom)->target, pbStringRetain(target));
}

void inDnsDataInSrvDelTarget(inDnsDataInSrv **srv)
{
    pb::replace(&in::editable(srv, inDnsDataInSrvCreateFrom)->target, nullptr);
}

pbVector *inDnsDataInSrvVectorOrder(pbVector *vec)
{
    PB_ASSERT(vec);
    // The records are used as SRV objects without a further check, so a vector holding another
    // type aborts here.
    PB_ASSERT(pbVectorContainsOnly( vec, inDnsDataInSrvSort() ));
    // Groups keyed by priority come out in ascending order; each keeps the order of vec, which
    // holds the records while they are borrowed here.
    std::map<PB_INT, std::vector<inDnsDataInSrv *>> groups;
    for (PB_INT i = 0, n = pbVectorLength(vec); i < n; i++) {
        inDnsDataInSrv *srv = inDnsDataInSrvFrom(pbVectorBacking(vec)[i]);
        groups[srv->priority].push_back(srv);
    }
    auto out = pb::adopt(pbVectorCreate());
    for (const auto &[priority, group] : groups) appendGroup(out.ptr(), group);
    // Hands the new vector to the caller, who has to release it.
    return out.release();
}

}  // extern "C"
