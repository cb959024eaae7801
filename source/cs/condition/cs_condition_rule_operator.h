/* The operators of condition rules: two compare operands as booleans, six as signed 64-bit
   integers. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define CS_CONDITION_RULE_OPERATOR_BOOL_EQ ((PB_INT)0)
#define CS_CONDITION_RULE_OPERATOR_BOOL_NEQ ((PB_INT)1)
#define CS_CONDITION_RULE_OPERATOR_INT_LT ((PB_INT)2)
#define CS_CONDITION_RULE_OPERATOR_INT_LTEQ ((PB_INT)3)
#define CS_CONDITION_RULE_OPERATOR_INT_EQ ((PB_INT)4)
#define CS_CONDITION_RULE_OPERATOR_INT_NEQ ((PB_INT)5)
#define CS_CONDITION_RULE_OPERATOR_INT_GTEQ ((PB_INT)6)
#define CS_CONDITION_RULE_OPERATOR_INT_GT ((PB_INT)7)

#define CS_CONDITION_RULE_OPERATOR_OK(op) ((op) >= 0 && (op) <= 7)

/* The operator a name (or a number naming one) stands for, or -1. */
PB_INT csConditionRuleOperatorFromString(pbString *pbs);
pbString *csConditionRuleOperatorToString(PB_INT op);

PB_EXTERN_C_END
