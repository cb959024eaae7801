/* The enumeration of condition rule operators. */
#include "cs/condition/cs_condition_rule_operator.h"

#include "pb/base/pb_enum.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_private.h"

namespace {

// Pairs each operator constant with its name, as the source for the conversions between number and
// text.
constexpr pb::NamedValue kRuleOperators[] = {
    PB_NAMED(CS_CONDITION_RULE_OPERATOR_BOOL_EQ),  PB_NAMED(CS_CONDITION_RULE_OPERATOR_BOOL_NEQ),
    PB_NAMED(CS_CONDITION_RULE_OPERATOR_INT_LT),   PB_NAMED(CS_CONDITION_RULE_OPERATOR_INT_LTEQ),
    PB_NAMED(CS_CONDITION_RULE_OPERATOR_INT_EQ),   PB_NAMED(CS_CONDITION_RULE_OPERATOR_INT_NEQ),
    PB_NAMED(CS_CONDITION_RULE_OPERATOR_INT_GTEQ), PB_NAMED(CS_CONDITION_RULE_OPERATOR_INT_GT),
};

}  // namespace

// The table and the OK macro must cover the same values, now 0 to 7; a new operator has to be
// added to both.
PB_ENUM_DEFINE(csConditionRuleOperator, cs___ConditionRuleOperator, kRuleOperators, CS_CONDITION_RULE_OPERATOR_OK, op);
