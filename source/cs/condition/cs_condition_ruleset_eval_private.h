/* The ruleset evaluator of conditions: finds the statuses a ruleset's operands refer to, watches
   them and the named objects, and recomputes the ruleset's value on request. Any change of what
   it watches sets its out-of-date alert until the next update. */
#pragma once

#include "cs/condition/cs_condition_ruleset.h"

PB_EXTERN_C_BEGIN

typedef struct pbAlertable pbAlertable;
typedef struct csStatus csStatus;
typedef struct cs___ConditionRulesetEval cs___ConditionRulesetEval;

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS___CONDITION_RULESET_EVAL, cs___ConditionRulesetEval, cs___ConditionRulesetEval);

PB_EXTERN_C_BEGIN

/* Already evaluated once. Module names are resolved here, once for the evaluator's life. */
cs___ConditionRulesetEval *cs___ConditionRulesetEvalCreate(csConditionRuleset *rs);
csConditionRuleset *cs___ConditionRulesetEvalRuleset(cs___ConditionRulesetEval *eval);
/* Renews every watch, re-evaluates and returns the new value. */
PB_BOOL cs___ConditionRulesetEvalUpdate(cs___ConditionRulesetEval *eval);
PB_BOOL cs___ConditionRulesetEvalValue(cs___ConditionRulesetEval *eval);
PB_BOOL cs___ConditionRulesetEvalOutOfDate(cs___ConditionRulesetEval *eval);
void cs___ConditionRulesetEvalOutOfDateAddAlertable(cs___ConditionRulesetEval *eval, pbAlertable *alertable);
void cs___ConditionRulesetEvalOutOfDateDelAlertable(cs___ConditionRulesetEval *eval, pbAlertable *alertable);

/* The status an operand of the ruleset refers to as of the last update (retained), or null. */
csStatus *cs___ConditionRulesetEvalOperandStatus(cs___ConditionRulesetEval *eval, csConditionRuleOperand *operand);
/* An operand of the ruleset read as of the last update; null reads as false or 0. */
PB_BOOL cs___ConditionRulesetEvalOperandBool(cs___ConditionRulesetEval *eval, csConditionRuleOperand *operand);
PB_INT cs___ConditionRulesetEvalOperandInt(cs___ConditionRulesetEval *eval, csConditionRuleOperand *operand);
PB_BOOL cs___ConditionRulesetEvalCheckRule(cs___ConditionRulesetEval *eval, csConditionRule *rule);

/* Test hook: how many rules the last combination checked before its outcome was decided. */
PB_INT cs___ConditionRulesetEvalDbgRulesChecked(cs___ConditionRulesetEval *eval);

PB_EXTERN_C_END
