/* Condition rules: an operator comparing operand A with operand B. A copy-on-write value; an
   absent operand reads as false or 0. */
#pragma once

#include "cs/condition/cs_condition_rule_operand.h"
#include "cs/condition/cs_condition_rule_operator.h"

PB_EXTERN_C_BEGIN

typedef struct csConditionRule csConditionRule;

/* CS_CONDITION_RULE_OPERATOR_BOOL_NEQ, no operands. */
csConditionRule *csConditionRuleCreate(void);
csConditionRule *csConditionRuleCreateFrom(csConditionRule *source);
/* "operator" (its name) always, "operandA" and "operandB" when present. */
pbStore *csConditionRuleStore(csConditionRule *rule);
/* Never fails on content: an operator text naming none keeps the default. */
csConditionRule *csConditionRuleRestore(pbStore *store);

PB_INT csConditionRuleOperator(csConditionRule *rule);
void csConditionRuleSetOperator(csConditionRule **rule, PB_INT op);

csConditionRuleOperand *csConditionRuleOperandA(csConditionRule *rule);
PB_BOOL csConditionRuleHasOperandA(csConditionRule *rule);
void csConditionRuleSetOperandA(csConditionRule **rule, csConditionRuleOperand *operand);
void csConditionRuleDelOperandA(csConditionRule **rule);
csConditionRuleOperand *csConditionRuleOperandB(csConditionRule *rule);
PB_BOOL csConditionRuleHasOperandB(csConditionRule *rule);
void csConditionRuleSetOperandB(csConditionRule **rule, csConditionRuleOperand *operand);
void csConditionRuleDelOperandB(csConditionRule **rule);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_CONDITION_RULE, csConditionRule, csConditionRule);
