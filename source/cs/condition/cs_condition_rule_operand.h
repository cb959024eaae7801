/* Operands of condition rules: which status item to read (of a module or a configured object,
   named or given directly) and the text to read when it cannot be read. A copy-on-write value;
   the first reference set of module, moduleName, object, objectName decides. */
#pragma once

#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;
typedef struct pbString pbString;
typedef struct csConditionRuleOperand csConditionRuleOperand;

csConditionRuleOperand *csConditionRuleOperandCreate(void);
csConditionRuleOperand *csConditionRuleOperandCreateFrom(csConditionRuleOperand *source);
/* "moduleName", "objectName", "statusItemName" when set, "defaultValue" always. */
pbStore *csConditionRuleOperandStore(csConditionRuleOperand *operand);
/* Never fails on content: invalid names are ignored. */
csConditionRuleOperand *csConditionRuleOperandRestore(pbStore *store);

pb___Module *csConditionRuleOperandModule(csConditionRuleOperand *operand);
PB_BOOL csConditionRuleOperandHasModule(csConditionRuleOperand *operand);
void csConditionRuleOperandSetModule(csConditionRuleOperand **operand, pb___Module *module);
void csConditionRuleOperandDelModule(csConditionRuleOperand **operand);

/* Must pass pbModuleNameOk. */
pbString *csConditionRuleOperandModuleName(csConditionRuleOperand *operand);
PB_BOOL csConditionRuleOperandHasModuleName(csConditionRuleOperand *operand);
void csConditionRuleOperandSetModuleName(csConditionRuleOperand **operand, pbString *name);
void csConditionRuleOperandDelModuleName(csConditionRuleOperand **operand);

pbObj *csConditionRuleOperandObject(csConditionRuleOperand *operand);
PB_BOOL csConditionRuleOperandHasObject(csConditionRuleOperand *operand);
void csConditionRuleOperandSetObject(csConditionRuleOperand **operand, pbObj *object);
void csConditionRuleOperandDelObject(csConditionRuleOperand **operand);

/* Must pass csObjectRecordNameOk. */
pbString *csConditionRuleOperandObjectName(csConditionRuleOperand *operand);
PB_BOOL csConditionRuleOperandHasObjectName(csConditionRuleOperand *operand);
void csConditionRuleOperandSetObjectName(csConditionRuleOperand **operand, pbString *name);
void csConditionRuleOperandDelObjectName(csConditionRuleOperand **operand);

/* Must pass pbNameCamelCaseOk(name, true). */
pbString *csConditionRuleOperandStatusItemName(csConditionRuleOperand *operand);
PB_BOOL csConditionRuleOperandHasStatusItemName(csConditionRuleOperand *operand);
void csConditionRuleOperandSetStatusItemName(csConditionRuleOperand **operand, pbString *name);
void csConditionRuleOperandDelStatusItemName(csConditionRuleOperand **operand);

/* The empty text by default; there is no delete. */
pbString *csConditionRuleOperandDefaultValue(csConditionRuleOperand *operand);
void csConditionRuleOperandSetDefaultValue(csConditionRuleOperand **operand, pbString *text);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_CONDITION_RULE_OPERAND, csConditionRuleOperand, csConditionRuleOperand);
