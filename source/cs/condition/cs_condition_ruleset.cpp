/* Condition rulesets. */
#include "cs/condition/cs_condition_ruleset.h"

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Keeps an ordered vector of rules and the operator that joins them, as a reference-counted value
// with a store form. Both ways of creating a ruleset fill in the vector, so the methods use it
// without a null test. Changes go through editable first and then to the vector by the address of
// its slot, because a copied ruleset starts out sharing its vector with the source. The order of
// the rules is kept through store and restore and is the order in which the evaluator checks them.
struct csConditionRuleset {
    pbObj obj;
    PB_INT op;
    pbVector *rules;
};

namespace {

void rulesetFree(pbObj *obj)
{
    csConditionRuleset *ruleset = csConditionRulesetFrom(obj);
    if (ruleset->rules) pbVectorRelease(ruleset->rules);
}

// Separates the ruleset in the caller's slot from other holders before it is changed. The vector
// inside may still be shared after this.
csConditionRuleset *editable(csConditionRuleset **ruleset)
{
    PB_ASSERT(ruleset);
    PB_ASSERT(*ruleset);
    return pb::makePrivate(ruleset, csConditionRulesetCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_CONDITION_RULESET, csConditionRuleset, csConditionRuleset, rulesetFree, nullptr, nullptr);

extern "C" {

csConditionRuleset *csConditionRulesetCreate(void)
{
    csConditionRuleset *ruleset = csConditionRulesetCreateObj();
    // AND over no rules is true in the evaluator, so a fresh ruleset holds.
    ruleset->op = CS_CONDITION_RULESET_OPERATOR_AND;
    ruleset->rules = pbVectorCreate();
    return ruleset;
}

csConditionRuleset *csConditionRulesetCreateFrom(csConditionRuleset *source)
{
    PB_ASSERT(source);
    csConditionRuleset *ruleset = csConditionRulesetCreateObj();
    ruleset->op = source->op;
    // The vector is shared, not copied. Edits must therefore hand the vector functions the address
    // of the slot, which lets them put another vector there.
    ruleset->rules = pbVectorRetain(source->rules);
    return ruleset;
}

pbStore *csConditionRulesetStore(csConditionRuleset *ruleset)
{
    PB_ASSERT(ruleset);
    pbStore *store = pbStoreCreate();
    // The operator is stored by name, so a stored ruleset does not depend on the numbers of the
    // constants.
    auto name = pb::adopt(csConditionRulesetOperatorToString(ruleset->op));
    pbStoreSetValueCstr(&store, "operator", -1, name.get());
    auto rules = pb::adopt(pbStoreCreateArray());
    for (PB_INT i = 0, n = pbVectorLength(ruleset->rules); i < n; i++) {
        // The element comes with a reference of its own, which the holder releases at the end of
        // each round.
        auto rule = pb::adopt(csConditionRuleFrom(pbVectorObjAt(ruleset->rules, i)));
        auto sub = pb::adopt(csConditionRuleStore(rule.get()));
        pbStoreAppendStore(rules.ptr(), sub.get());
    }
    // Written even without rules, as an empty array.
    pbStoreSetStoreCstr(&store, "rules", -1, rules.get());
    return store;
}

csConditionRuleset *csConditionRulesetRestore(pbStore *store)
{
    PB_ASSERT(store);
    csConditionRuleset *ruleset = csConditionRulesetCreate();
    auto text = pb::adopt(pbStoreValueCstr(store, "operator", -1));
    PB_INT op = text ? csConditionRulesetOperatorFromString(text.get()) : -1;
    // Missing or unknown text leaves the AND set by the create function.
    if (CS_CONDITION_RULESET_OPERATOR_OK(op)) ruleset->op = op;
    auto rules = pb::adopt(pbStoreStoreCstr(store, "rules", -1));
    // A store without rules still yields a usable ruleset with the operator read above.
    if (!rules) return ruleset;
    for (PB_INT i = 0, n = pbStoreLength(rules.get()); i < n; i++) {
        auto sub = pb::adopt(pbStoreStoreAt(rules.get(), i));
        // Later rules move up: if the second of three members is no store, the first and third
        // become rules 0 and 1.
        if (!sub) continue;
        auto rule = pb::adopt(csConditionRuleRestore(sub.get()));
        // The vector needs its own reference, as the local one ends with this round.
        pbVectorAppendObj(&ruleset->rules, csConditionRuleObj(rule.get()));
    }
    return ruleset;
}

PB_INT csConditionRulesetOperator(csConditionRuleset *ruleset)
{
    PB_ASSERT(ruleset);
    return ruleset->op;
}

void csConditionRulesetSetOperator(csConditionRuleset **ruleset, PB_INT op)
{
    PB_ASSERT(CS_CONDITION_RULESET_OPERATOR_OK( op ));
    editable(ruleset)->op = op;
}

// The operator is kept; only the list becomes empty.
void csConditionRulesetClearRules(csConditionRuleset **ruleset) { pbVectorClear(&editable(ruleset)->rules); }

PB_INT csConditionRulesetRulesLength(csConditionRuleset *ruleset)
{
    PB_ASSERT(ruleset);
    return pbVectorLength(ruleset->rules);
}

pbVector *csConditionRulesetRulesVector(csConditionRuleset *ruleset)
{
    PB_ASSERT(ruleset);
    // Hands out the vector itself with a further reference, not a copy of its elements.
    return pbVectorRetain(ruleset->rules);
}

void csConditionRulesetSetRulesVector(csConditionRuleset **ruleset, pbVector *vec)
{
    PB_ASSERT(vec);
    // RuleAt and the store function treat each element as a rule without checking again, so a
    // foreign object must be stopped here.
    PB_ASSERT(pbVectorContainsOnly( vec, csConditionRuleSort() ));
    pb::replace(&editable(ruleset)->rules, pbVectorRetain(vec));
}

csConditionRule *csConditionRulesetRuleAt(csConditionRuleset *ruleset, PB_INT idx)
{
    PB_ASSERT(ruleset);
    // The caller receives a reference and has to release it. The index goes to the vector
    // unchecked.
    return csConditionRuleFrom(pbVectorObjAt(ruleset->rules, idx));
}

void csConditionRulesetSetRuleAt(csConditionRuleset **ruleset, PB_INT idx, csConditionRule *rule)
{
    PB_ASSERT(rule);
    // Exchanges one rule and leaves the length as it is.
    pbVectorSetObjAt(&editable(ruleset)->rules, idx, csConditionRuleObj(rule));
}

void csConditionRulesetPrependRule(csConditionRuleset **ruleset, csConditionRule *rule)
{
    PB_ASSERT(rule);
    // The new rule is checked first. That does not alter the outcome, but it can alter how many
    // rules are checked before the outcome is decided.
    pbVectorPrependObj(&editable(ruleset)->rules, csConditionRuleObj(rule));
}

void csConditionRulesetAppendRule(csConditionRuleset **ruleset, csConditionRule *rule)
{
    PB_ASSERT(rule);
    pbVectorAppendObj(&editable(ruleset)->rules, csConditionRuleObj(rule));
}

void csConditionRulesetInsertRule(csConditionRuleset **ruleset, PB_INT idx, csConditionRule *rule)
{
    PB_ASSERT(rule);
    // The rule is passed as a plain pbObj, since the vector does not know the type of its
    // elements.
    pbVectorInsertObj(&editable(ruleset)->rules, idx, csConditionRuleObj(rule));
}

}  // extern "C"
