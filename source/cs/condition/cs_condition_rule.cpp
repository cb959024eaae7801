/* Condition rules. */
#include "cs/condition/cs_condition_rule.h"

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Holds one operator and two optional operands as a reference-counted value, and converts it to a
// store and back. A setter first passes through editable, so a change made through one reference
// does not show through another, while a getter hands out a reference the caller must release. The
// operator stays in its valid range because the setter asserts it and the restore path keeps the
// default for anything else. Operands are shared between copies, and either may be null.
struct csConditionRule {
    pbObj obj;
    PB_INT op;
    csConditionRuleOperand *operandA;
    csConditionRuleOperand *operandB;
};

namespace {

// Gives back the rule's own references. An operand that another rule or a caller still holds lives
// on.
void ruleFree(pbObj *obj)
{
    csConditionRule *rule = csConditionRuleFrom(obj);
    if (rule->operandA) csConditionRuleOperandRelease(rule->operandA);
    if (rule->operandB) csConditionRuleOperandRelease(rule->operandB);
}

// Passes the copy function to makePrivate, so that a shared rule is exchanged for a copy in the
// caller's slot before it is written. Write through the returned pointer: one read from the slot
// earlier may still be the shared rule.
csConditionRule *editable(csConditionRule **rule)
{
    PB_ASSERT(rule);
    PB_ASSERT(*rule);
    return pb::makePrivate(rule, csConditionRuleCreateFrom);
}

csConditionRuleOperand *retained(csConditionRuleOperand *operand)
{
    return operand ? csConditionRuleOperandRetain(operand) : nullptr;
}

// An absent operand leaves its key out, which restoreOperand reads back as absent.
void storeOperand(pbStore **store, const char *key, csConditionRuleOperand *operand)
{
    if (!operand) return;
    auto sub = pb::adopt(csConditionRuleOperandStore(operand));
    pbStoreSetStoreCstr(store, key, -1, sub.get());
}

void restoreOperand(pbStore *store, const char *key, csConditionRuleOperand **slot)
{
    auto sub = pb::adopt(pbStoreStoreCstr(store, key, -1));
    // A store under the key yields an operand even if nothing in it is usable; that operand then
    // has no reference and the empty default value.
    if (sub) pb::replace(slot, csConditionRuleOperandRestore(sub.get()));
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_CONDITION_RULE, csConditionRule, csConditionRule, ruleFree, nullptr, nullptr);

extern "C" {

csConditionRule *csConditionRuleCreate(void)
{
    csConditionRule *rule = csConditionRuleCreateObj();
    // With both operands absent each side reads as false, and false != false does not hold, so a
    // fresh rule fails when evaluated.
    rule->op = CS_CONDITION_RULE_OPERATOR_BOOL_NEQ;
    return rule;
}

csConditionRule *csConditionRuleCreateFrom(csConditionRule *source)
{
    PB_ASSERT(source);
    csConditionRule *rule = csConditionRuleCreateObj();
    rule->op = source->op;
    // Sharing the operands is enough, since their setters copy before they write too.
    rule->operandA = retained(source->operandA);
    rule->operandB = retained(source->operandB);
    return rule;
}

pbStore *csConditionRuleStore(csConditionRule *rule)
{
    PB_ASSERT(rule);
    pbStore *store = pbStoreCreate();
    auto name = pb::adopt(csConditionRuleOperatorToString(rule->op));
    pbStoreSetValueCstr(&store, "operator", -1, name.get());
    storeOperand(&store, "operandA", rule->operandA);
    storeOperand(&store, "operandB", rule->operandB);
    return store;
}

csConditionRule *csConditionRuleRestore(pbStore *store)
{
    PB_ASSERT(store);
    csConditionRule *rule = csConditionRuleCreate();
    auto text = pb::adopt(pbStoreValueCstr(store, "operator", -1));
    // Missing text becomes -1, which lies outside 0 to 7, so it takes the same path as an unknown
    // name.
    PB_INT op = text ? csConditionRuleOperatorFromString(text.get()) : -1;
    if (CS_CONDITION_RULE_OPERATOR_OK(op)) rule->op = op;
    restoreOperand(store, "operandA", &rule->operandA);
    restoreOperand(store, "operandB", &rule->operandB);
    return rule;
}

PB_INT csConditionRuleOperator(csConditionRule *rule)
{
    PB_ASSERT(rule);
    return rule->op;
}

void csConditionRuleSetOperator(csConditionRule **rule, PB_INT op)
{
    // Checked before editable, so a bad operator aborts before any copy is made.
    PB_ASSERT(CS_CONDITION_RULE_OPERATOR_OK( op ));
    editable(rule)->op = op;
}

csConditionRuleOperand *csConditionRuleOperandA(csConditionRule *rule)
{
    PB_ASSERT(rule);
    return retained(rule->operandA);
}

PB_BOOL csConditionRuleHasOperandA(csConditionRule *rule)
{
    PB_ASSERT(rule);
    return rule->operandA != nullptr;
}

void csConditionRuleSetOperandA(csConditionRule **rule, csConditionRuleOperand *operand)
{
    PB_ASSERT(operand);
    // The new operand is retained before replace drops the old one, so setting the operand the
    // rule already holds works.
    pb::replace(&editable(rule)->operandA, csConditionRuleOperandRetain(operand));
}

// The cleared side then compares as false or 0; the operator is left as it is.
void csConditionRuleDelOperandA(csConditionRule **rule) { pb::replace(&editable(rule)->operandA, nullptr); }

csConditionRuleOperand *csConditionRuleOperandB(csConditionRule *rule)
{
    PB_ASSERT(rule);
    return retained(rule->operandB);
}

PB_BOOL csConditionRuleHasOperandB(csConditionRule *rule)
{
    PB_ASSERT(rule);
    return rule->operandB != nullptr;
}

void csConditionRuleSetOperandB(csConditionRule **rule, csConditionRuleOperand *operand)
{
    PB_ASSERT(operand);
    // The caller keeps its own reference to the operand; the rule takes another.
    pb::replace(&editable(rule)->operandB, csConditionRuleOperandRetain(operand));
}

void csConditionRuleDelOperandB(csConditionRule **rule) { pb::replace(&editable(rule)->operandB, nullptr); }

}  // extern "C"
