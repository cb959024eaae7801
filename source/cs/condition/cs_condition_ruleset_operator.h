/* The operators that join the rules of a condition ruleset. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define CS_CONDITION_RULESET_OPERATOR_AND ((PB_INT)0)
#define CS_CONDITION_RULESET_OPERATOR_OR ((PB_INT)1)
/* Exactly one rule holds (not parity). */
#define CS_CONDITION_RULESET_OPERATOR_XOR ((PB_INT)2)
#define CS_CONDITION_RULESET_OPERATOR_NAND ((PB_INT)3)
#define CS_CONDITION_RULESET_OPERATOR_NOR ((PB_INT)4)

#define CS_CONDITION_RULESET_OPERATOR_OK(op) ((op) >= 0 && (op) <= 4)

/* The operator a name (or a number naming one) stands for, or -1. */
PB_INT csConditionRulesetOperatorFromString(pbString *pbs);
pbString *csConditionRulesetOperatorToString(PB_INT op);

PB_EXTERN_C_END
