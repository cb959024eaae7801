/* Connection policies: members and store form. */
#include "ins/base/ins_policy.h"

#include "cry/x509/cry_x509_san.h"
#include "ins/base/ins_server_name_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_stream.h"

// Holds two optional settings, a server name and a set of acceptable SANs, null when unset.
// Getters return a reference the caller must release, or null. Setters check their input first and
// only then ask for a private copy, so a refused value returns false, leaves a line in the trace
// and changes nothing. The store form has an entry only for a member that is set, and restoring
// reads the same two keys.
struct insPolicy {
    pbObj obj;
    pbString *sniServerName;
    cryX509Sans *acceptableSans;
};

namespace {

void policyFree(pbObj *obj)
{
    auto *policy = (insPolicy *)obj;
    pb::replace(&policy->sniServerName, nullptr);
    pb::replace(&policy->acceptableSans, nullptr);
}

insPolicy *editable(insPolicy **policy)
{
    PB_ASSERT(policy);
    PB_ASSERT(*policy);
    // A shared policy is replaced by a copy from insPolicyCreateFrom, so *policy may change; reach
    // the members through the returned pointer, not through one saved earlier.
    return pb::makePrivate(policy, insPolicyCreateFrom);
}

/* A refused name: a policy has no stream of its own, so the line goes on one of its own. */
PB_BOOL refuse(const char *format, pbString *name)
{
    auto trs = pb::adopt(trStreamCreateCstr("INS_POLICY", -1));
    trStreamSetNotable(trs.get());
    // The format must take exactly one argument, a pbString, as %s.
    trStreamTextFormatCstr(trs.get(), format, -1, name);
    return PB_FALSE;
}

}  // namespace

PB_TYPE_DEFINE(ins, INS_POLICY, insPolicy, insPolicy, policyFree, nullptr, nullptr);

extern "C" {

insPolicy *insPolicyCreate(void) { return insPolicyCreateObj(); }

insPolicy *insPolicyCreateFrom(insPolicy *source)
{
    PB_ASSERT(source);
    insPolicy *policy = insPolicyCreateObj();
    // Both members are shared with the source, not cloned; each policy holds its own references,
    // which policyFree drops.
    policy->sniServerName = source->sniServerName ? pbStringRetain(source->sniServerName) : nullptr;
    policy->acceptableSans = source->acceptableSans ? cryX509SansRetain(source->acceptableSans) : nullptr;
    return policy;
}

pbString *insPolicySniServerName(insPolicy *policy)
{
    PB_ASSERT(policy);
    return policy->sniServerName ? pbStringRetain(policy->sniServerName) : nullptr;
}

PB_BOOL insPolicyHasSniServerName(insPolicy *policy)
{
    PB_ASSERT(policy);
    return PB_BOOL_FROM(policy->sniServerName);
}

PB_BOOL insPolicySetSniServerName(insPolicy **policy, pbString *name)
{
    PB_ASSERT(policy);
    PB_ASSERT(*policy);
    PB_ASSERT(name);
    // Only a name that goes out is held: the channels send none other.
    if (!ins___ServerNameOk(name))
        return refuse("[insPolicySetSniServerName()] no host name, refused: %s", name);
    // The retain runs before replace lets go of the old name, so setting the name already held
    // works too.
    pb::replace(&editable(policy)->sniServerName, pbStringRetain(name));
    return PB_TRUE;
}

void insPolicyDelSniServerName(insPolicy **policy) { pb::replace(&editable(policy)->sniServerName, nullptr); }

cryX509Sans *insPolicyAcceptableSans(insPolicy *policy)
{
    PB_ASSERT(policy);
    return policy->acceptableSans ? cryX509SansRetain(policy->acceptableSans) : nullptr;
}

PB_BOOL insPolicyHasAcceptableSans(insPolicy *policy)
{
    PB_ASSERT(policy);
    return PB_BOOL_FROM(policy->acceptableSans);
}

PB_BOOL insPolicySetAcceptableSans(insPolicy **policy, cryX509Sans *sans)
{
    PB_ASSERT(policy);
    PB_ASSERT(*policy);
    PB_ASSERT(sans);
    // The whole set is checked before anything changes: with three entries and a bad DNS name in
    // the second, the loop returns at i = 1 and the old set stays. An empty set passes and counts
    // as set.
    for (PB_INT i = 0; i < cryX509SansLength(sans); i++) {
        auto san = pb::adopt(cryX509SansAt(sans, i));
        // Entries of other types are taken without a check.
        if (cryX509SanType(san.get()) != CRY_X509_SAN_TYPE_DNS_NAME) continue;
        auto name = pb::adopt(cryX509SanDnsName(san.get()));
        if (!ins___ServerNameHostOk(name.get()))
            return refuse("[insPolicySetAcceptableSans()] no host name, refused: %s", name.get());
    }
    pb::replace(&editable(policy)->acceptableSans, cryX509SansRetain(sans));
    return PB_TRUE;
}

void insPolicyDelAcceptableSans(insPolicy **policy) { pb::replace(&editable(policy)->acceptableSans, nullptr); }

pbStore *insPolicyStore(insPolicy *policy)
{
    PB_ASSERT(policy);
    auto store = pb::adopt(pbStoreCreate());
    if (policy->sniServerName) pbStoreSetValueCstr(store.ptr(), "sniServerName", -1, policy->sniServerName);
    if (policy->acceptableSans)
        pbStoreSetStoreCstr(store.ptr(), "acceptableSans", -1,
                            pb::adopt(cryX509SansStore(policy->acceptableSans)).get());
    return store.release();
}

insPolicy *insPolicyRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto policy = pb::adopt(insPolicyCreate());
    auto name = pb::adopt(pbStoreValueCstr(store, "sniServerName", -1));
    // A stored name that fails the check is dropped without a trace line and the policy comes back
    // without one; the local reference then releases it on return.
    if (name && ins___ServerNameOk(name.get())) policy->sniServerName = name.release();
    if (auto sans = pb::adopt(pbStoreStoreCstr(store, "acceptableSans", -1)))
        policy->acceptableSans = cryX509SansRestore(sans.get());
    return policy.release();
}

}  // extern "C"
