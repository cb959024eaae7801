/* Condition rulesets: an ordered list of rules joined by one operator. A copy-on-write value;
   stored with its rules as an array store. */
#pragma once

#include "cs/condition/cs_condition_rule.h"
#include "cs/condition/cs_condition_ruleset_operator.h"

PB_EXTERN_C_BEGIN

typedef struct pbVector pbVector;
typedef struct csConditionRuleset csConditionRuleset;

/* CS_CONDITION_RULESET_OPERATOR_AND, no rules. */
csConditionRuleset *csConditionRulesetCreate(void);
csConditionRuleset *csConditionRulesetCreateFrom(csConditionRuleset *source);
pbStore *csConditionRulesetStore(csConditionRuleset *ruleset);
/* Never fails on content: members of "rules" that are no stores are skipped. */
csConditionRuleset *csConditionRulesetRestore(pbStore *store);

PB_INT csConditionRulesetOperator(csConditionRuleset *ruleset);
void csConditionRulesetSetOperator(csConditionRuleset **ruleset, PB_INT op);

void csConditionRulesetClearRules(csConditionRuleset **ruleset);
PB_INT csConditionRulesetRulesLength(csConditionRuleset *ruleset);
pbVector *csConditionRulesetRulesVector(csConditionRuleset *ruleset);
/* Aborts unless the vector holds only rules. */
void csConditionRulesetSetRulesVector(csConditionRuleset **ruleset, pbVector *vec);
csConditionRule *csConditionRulesetRuleAt(csConditionRuleset *ruleset, PB_INT idx);
void csConditionRulesetSetRuleAt(csConditionRuleset **ruleset, PB_INT idx, csConditionRule *rule);
void csConditionRulesetPrependRule(csConditionRuleset **ruleset, csConditionRule *rule);
void csConditionRulesetAppendRule(csConditionRuleset **ruleset, csConditionRule *rule);
void csConditionRulesetInsertRule(csConditionRuleset **ruleset, PB_INT idx, csConditionRule *rule);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_CONDITION_RULESET, csConditionRuleset, csConditionRuleset);
