/* Operands of condition rules. */
#include "cs/condition/cs_condition_rule_operand.h"

#include "pb/base/pb_name.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/object/cs_object_record.h"

// Describes where a value comes from and what to use instead, as a reference-counted value with a
// store form. Setting one of the four references does not clear the others, so several may be
// present and the evaluator picks by precedence. Names are checked on the way in, by an assertion
// in the setters and by a silent skip on restore. The module and object pointers exist at run time
// only and are not written to the store. The default value is non-null from creation on, which
// lets the other methods use it unchecked.
struct csConditionRuleOperand {
    pbObj obj;
    pb___Module *module;
    pbString *moduleName;
    pbObj *object;
    pbString *objectName;
    pbString *statusItemName;
    pbString *defaultValue;
};

namespace {

// The references may each be null, as an operand need not have them. The module and object were
// kept alive by this operand until now.
void operandFree(pbObj *obj)
{
    csConditionRuleOperand *operand = csConditionRuleOperandFrom(obj);
    if (operand->module) pbModuleRelease(operand->module);
    if (operand->moduleName) pbStringRelease(operand->moduleName);
    if (operand->object) pbObjRelease(operand->object);
    if (operand->objectName) pbStringRelease(operand->objectName);
    if (operand->statusItemName) pbStringRelease(operand->statusItemName);
    if (operand->defaultValue) pbStringRelease(operand->defaultValue);
}

// Makes the operand in the caller's slot private before a setter touches it, so rules that share
// the old one keep what they had.
csConditionRuleOperand *editable(csConditionRuleOperand **operand)
{
    PB_ASSERT(operand);
    PB_ASSERT(*operand);
    return pb::makePrivate(operand, csConditionRuleOperandCreateFrom);
}

// Fixes the second argument, which gives the check the one-argument form that restoreName expects.
PB_BOOL statusItemNameOk(pbString *name) { return pbNameCamelCaseOk(name, PB_TRUE); }

// Lets getters and the copy function treat an absent name like a present one: null in, null out.
pbString *retained(pbString *s) { return s ? pbStringRetain(s) : nullptr; }

/* A name member of the store, set only when present and valid. */
void restoreName(pbStore *store, const char *key, PB_BOOL (*ok)(pbString *), pbString **slot)
{
    auto name = pb::adopt(pbStoreValueCstr(store, key, -1));
    // On success the reference moves into the slot. A rejected name is released by its holder at
    // the end of the scope and the slot keeps its old content, which is null in a fresh operand.
    if (name && ok(name.get())) pb::replace(slot, name.release());
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_CONDITION_RULE_OPERAND, csConditionRuleOperand, csConditionRuleOperand, operandFree, nullptr,
               nullptr);

extern "C" {

csConditionRuleOperand *csConditionRuleOperandCreate(void)
{
    csConditionRuleOperand *operand = csConditionRuleOperandCreateObj();
    // Sets up the rule that the default value is non-null; the empty text stands for no default
    // given.
    operand->defaultValue = pbStringCreate();
    return operand;
}

csConditionRuleOperand *csConditionRuleOperandCreateFrom(csConditionRuleOperand *source)
{
    PB_ASSERT(source);
    csConditionRuleOperand *operand = csConditionRuleOperandCreateObj();
    if (source->module) operand->module = pbModuleRetain(source->module);
    operand->moduleName = retained(source->moduleName);
    operand->object = source->object ? pbObjRetain(source->object) : nullptr;
    operand->objectName = retained(source->objectName);
    operand->statusItemName = retained(source->statusItemName);
    // No null test, unlike the lines above, because each operand gets a default value when it is
    // created or copied.
    operand->defaultValue = pbStringRetain(source->defaultValue);
    return operand;
}

pbStore *csConditionRuleOperandStore(csConditionRuleOperand *operand)
{
    PB_ASSERT(operand);
    pbStore *store = pbStoreCreate();
    // Only names are written. An operand that refers to its source by a module or object pointer
    // alone comes back from the store without a reference and then reads as its default value.
    if (operand->moduleName) pbStoreSetValueCstr(&store, "moduleName", -1, operand->moduleName);
    if (operand->objectName) pbStoreSetValueCstr(&store, "objectName", -1, operand->objectName);
    if (operand->statusItemName) pbStoreSetValueCstr(&store, "statusItemName", -1, operand->statusItemName);
    pbStoreSetValueCstr(&store, "defaultValue", -1, operand->defaultValue);
    return store;
}

csConditionRuleOperand *csConditionRuleOperandRestore(pbStore *store)
{
    PB_ASSERT(store);
    csConditionRuleOperand *operand = csConditionRuleOperandCreate();
    // Each name is judged on its own, so a bad module name does not cost the operand its object
    // name or status item name.
    restoreName(store, "moduleName", pbModuleNameOk, &operand->moduleName);
    restoreName(store, "objectName", csObjectRecordNameOk, &operand->objectName);
    restoreName(store, "statusItemName", statusItemNameOk, &operand->statusItemName);
    auto text = pb::adopt(pbStoreValueCstr(store, "defaultValue", -1));
    // Any text is taken here; whether it can be read as a boolean or an integer is decided when a
    // rule is evaluated. Without the key the empty text from creation stays.
    if (text) pb::replace(&operand->defaultValue, text.release());
    return operand;
}

pb___Module *csConditionRuleOperandModule(csConditionRuleOperand *operand)
{
    PB_ASSERT(operand);
    // The caller gets its own reference, to be released by it, or null.
    return operand->module ? pbModuleRetain(operand->module) : nullptr;
}

PB_BOOL csConditionRuleOperandHasModule(csConditionRuleOperand *operand)
{
    PB_ASSERT(operand);
    return operand->module != nullptr;
}

void csConditionRuleOperandSetModule(csConditionRuleOperand **operand, pb___Module *module)
{
    PB_ASSERT(module);
    // The retain comes before the old module is dropped, so passing the module already held is
    // fine.
    pb::replace(&editable(operand)->module, pbModuleRetain(module));
}

void csConditionRuleOperandDelModule(csConditionRuleOperand **operand)
{
    // Uncovers the next reference in order. With module and objectName set, for instance, the
    // object name decides once the module is gone.
    pb::replace(&editable(operand)->module, nullptr);
}

pbString *csConditionRuleOperandModuleName(csConditionRuleOperand *operand)
{
    PB_ASSERT(operand);
    return retained(operand->moduleName);
}

PB_BOOL csConditionRuleOperandHasModuleName(csConditionRuleOperand *operand)
{
    PB_ASSERT(operand);
    return operand->moduleName != nullptr;
}

void csConditionRuleOperandSetModuleName(csConditionRuleOperand **operand, pbString *name)
{
    PB_ASSERT(name);
    // Aborts on a name that restore would just skip, so text from outside must be checked before
    // it is passed here.
    PB_ASSERT(pbModuleNameOk( name ));
    pb::replace(&editable(operand)->moduleName, pbStringRetain(name));
}

void csConditionRuleOperandDelModuleName(csConditionRuleOperand **operand)
{
    // Clearing a name that is not set leaves the operand's content unchanged.
    pb::replace(&editable(operand)->moduleName, nullptr);
}

pbObj *csConditionRuleOperandObject(csConditionRuleOperand *operand)
{
    PB_ASSERT(operand);
    return operand->object ? pbObjRetain(operand->object) : nullptr;
}

PB_BOOL csConditionRuleOperandHasObject(csConditionRuleOperand *operand)
{
    PB_ASSERT(operand);
    return operand->object != nullptr;
}

void csConditionRuleOperandSetObject(csConditionRuleOperand **operand, pbObj *object)
{
    PB_ASSERT(object);
    // The operand keeps the object alive for as long as it holds it, unlike an object name, which
    // holds nothing but text.
    pb::replace(&editable(operand)->object, pbObjRetain(object));
}

void csConditionRuleOperandDelObject(csConditionRuleOperand **operand)
{
    pb::replace(&editable(operand)->object, nullptr);
}

pbString *csConditionRuleOperandObjectName(csConditionRuleOperand *operand)
{
    PB_ASSERT(operand);
    return retained(operand->objectName);
}

PB_BOOL csConditionRuleOperandHasObjectName(csConditionRuleOperand *operand)
{
    PB_ASSERT(operand);
    return operand->objectName != nullptr;
}

void csConditionRuleOperandSetObjectName(csConditionRuleOperand **operand, pbString *name)
{
    PB_ASSERT(name);
    // The same check as on restore, so a name accepted here is also accepted when it is read back
    // from a store.
    PB_ASSERT(csObjectRecordNameOk( name ));
    pb::replace(&editable(operand)->objectName, pbStringRetain(name));
}

void csConditionRuleOperandDelObjectName(csConditionRuleOperand **operand)
{
    pb::replace(&editable(operand)->objectName, nullptr);
}

pbString *csConditionRuleOperandStatusItemName(csConditionRuleOperand *operand)
{
    PB_ASSERT(operand);
    return retained(operand->statusItemName);
}

PB_BOOL csConditionRuleOperandHasStatusItemName(csConditionRuleOperand *operand)
{
    PB_ASSERT(operand);
    return operand->statusItemName != nullptr;
}

void csConditionRuleOperandSetStatusItemName(csConditionRuleOperand **operand, pbString *name)
{
    PB_ASSERT(name);
    // Must agree with statusItemNameOk, including the PB_TRUE, or a name set here could be lost
    // between store and restore.
    PB_ASSERT(pbNameCamelCaseOk( name, PB_TRUE ));
    pb::replace(&editable(operand)->statusItemName, pbStringRetain(name));
}

void csConditionRuleOperandDelStatusItemName(csConditionRuleOperand **operand)
{
    // Without an item name the evaluator finds no item and falls back to the default value,
    // whatever the reference is.
    pb::replace(&editable(operand)->statusItemName, nullptr);
}

pbString *csConditionRuleOperandDefaultValue(csConditionRuleOperand *operand)
{
    PB_ASSERT(operand);
    return pbStringRetain(operand->defaultValue);
}

void csConditionRuleOperandSetDefaultValue(csConditionRuleOperand **operand, pbString *text)
{
    PB_ASSERT(text);
    // Null is refused above to keep the default value non-null; pass an empty text to take a
    // default away.
    pb::replace(&editable(operand)->defaultValue, pbStringRetain(text));
}

}  // extern "C"
