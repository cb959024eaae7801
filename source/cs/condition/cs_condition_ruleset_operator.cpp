/* The enumeration of condition ruleset operators. */
#include "cs/condition/cs_condition_ruleset_operator.h"

#include "pb/base/pb_enum.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_private.h"

namespace {

// Pairs the ruleset operators with their names and hands the table to the macro that defines the
// enumeration's functions.
constexpr pb::NamedValue kRulesetOperators[] = {
    PB_NAMED(CS_CONDITION_RULESET_OPERATOR_AND), PB_NAMED(CS_CONDITION_RULESET_OPERATOR_OR),
    PB_NAMED(CS_CONDITION_RULESET_OPERATOR_XOR), PB_NAMED(CS_CONDITION_RULESET_OPERATOR_NAND),
    PB_NAMED(CS_CONDITION_RULESET_OPERATOR_NOR),
};

}  // namespace

// A new operator needs a table row and a wider CS_CONDITION_RULESET_OPERATOR_OK, which ends at 4.
PB_ENUM_DEFINE(csConditionRulesetOperator, cs___ConditionRulesetOperator, kRulesetOperators,
               CS_CONDITION_RULESET_OPERATOR_OK, op);
