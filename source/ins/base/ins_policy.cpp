/* Connection policies: members and store form. */
#include "ins/base/ins_policy.h"

#include "in/dns/in_dns_idna.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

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
    return pb::makePrivate(policy, insPolicyCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(ins, INS_POLICY, insPolicy, insPolicy, policyFree, nullptr, nullptr);

extern "C" {

insPolicy *insPolicyCreate(void) { return insPolicyCreateObj(); }

insPolicy *insPolicyCreateFrom(insPolicy *source)
{
    PB_ASSERT(source);
    insPolicy *policy = insPolicyCreateObj();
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

void insPolicySetSniServerName(insPolicy **policy, pbString *name)
{
    PB_ASSERT(name);
    PB_ASSERT(inDnsIdnaDomainNameOk( name ));
    pb::replace(&editable(policy)->sniServerName, pbStringRetain(name));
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

void insPolicySetAcceptableSans(insPolicy **policy, cryX509Sans *sans)
{
    PB_ASSERT(sans);
    pb::replace(&editable(policy)->acceptableSans, cryX509SansRetain(sans));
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
    if (name && inDnsIdnaDomainNameOk(name.get())) policy->sniServerName = name.release();
    if (auto sans = pb::adopt(pbStoreStoreCstr(store, "acceptableSans", -1)))
        policy->acceptableSans = cryX509SansRestore(sans.get());
    return policy.release();
}

}  // extern "C"
