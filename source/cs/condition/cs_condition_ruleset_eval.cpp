/* The ruleset evaluator. Each status source an operand refers to (a module, a fixed object or an
   object name) is one watch; the rules keep the index of their operands' watches, so a check reads
   the item set the last update took without a lookup by name. Item sets are taken after the watch
   is renewed: a change after that sets the alert. */
#include "cs/condition/cs_condition_ruleset_eval_private.h"

#include <map>
#include <vector>

#include "pb/base/pb_alert.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/module/cs_module_backend.h"
#include "cs/module/cs_module_backend_private.h"
#include "cs/object/cs_object.h"
#include "cs/object/cs_object_observer.h"
#include "cs/status/cs_status.h"
#include "cs/status/cs_status_item.h"
#include "cs/status/cs_status_item_type.h"

namespace {

// Reduces a ruleset to one boolean and keeps that value until the next update is asked for.
// Creation enters the operands of the rules into the tables of State and runs the first update. An
// update clears the alert, renews each watch and then combines the rules on the item sets just
// taken. A change in a status or an observed name sets outOfDate through changeSignalable; it does
// not recompute the value. After creation the tables and the list of watches stay fixed, while the
// content of the watches, the value and the rule count change under the monitor.
struct Watch {
    pb::Ref<pb___Module> module;           // a fixed or resolved module
    pb::Ref<pbObj> fixedObject;            // a fixed object
    pb::Ref<csObjectObserver> observer;    // an object name; its object is not kept (below)
    pb::Ref<csStatus> status;
    pb::Ref<struct csStatusItems> items;   // taken at the last update
};

// Operator and operands are taken out of the rule once, so a check does not fetch them again. The
// watches are kept as indexes, with -1 for none, because pointers into the vector would break when
// it grows.
struct RuleEntry {
    pb::Ref<csConditionRule> rule;
    pb::Ref<csConditionRuleOperand> a, b;
    PB_INT op;
    int watchA, watchB;
};

// Orders names by content, so two string objects with the same text find the same entry. The
// default order of a pointer map would go by address.
struct NameLess {
    bool operator()(pbString *x, pbString *y) const { return pbObjCompare(pbStringObj(x), pbStringObj(y)) < 0; }
};

// Modules and objects are looked up by identity. Their keys are plain pointers that stay valid
// because the watch with that index holds a reference to the same module or object.
struct State {
    std::vector<Watch> watches;
    std::vector<RuleEntry> rules;
    std::map<pb___Module *, int> modules;
    std::map<pbString *, int, NameLess> moduleNames;  // resolved names only
    std::map<pbObj *, int> objects;
    std::map<pbString *, int, NameLess> objectNames;
    std::vector<pb::Ref<pbString>> names;  // keep the map keys alive
};

}  // namespace

// The State is allocated with new and freed by hand in evalFree, as its containers need their
// constructors and destructors run.
struct cs___ConditionRulesetEval {
    pbObj obj;
    pbMonitor *monitor;
    csConditionRuleset *ruleset;
    pbAlert *outOfDate;
    pbSignalable *changeSignalable;
    State *state;
    PB_BOOL value;
    PB_INT rulesChecked;
};

namespace {

void evalFree(pbObj *obj)
{
    cs___ConditionRulesetEval *eval = cs___ConditionRulesetEvalFrom(obj);
    if (eval->state) {
        // Leave the signals that never fired, so long-lived statuses do not collect dead watchers.
        for (Watch &w : eval->state->watches) {
            // Must come before the state is deleted, which drops the references to the statuses
            // and observers. A watch on an object name can have both.
            if (w.status) csStatusUpdateDelSignalable(w.status.get(), eval->changeSignalable);
            if (w.observer) csObjectObserverUpdateDelSignalable(w.observer.get(), eval->changeSignalable);
        }
        delete eval->state;
    }
    if (eval->monitor) pbMonitorRelease(eval->monitor);
    if (eval->ruleset) csConditionRulesetRelease(eval->ruleset);
    if (eval->changeSignalable) pbSignalableRelease(eval->changeSignalable);
    if (eval->outOfDate) pbAlertRelease(eval->outOfDate);
}

// The status is left empty in all three kinds of new watch; the first renewal fetches it.
Watch moduleWatch(pb::Ref<pb___Module> module)
{
    Watch w;
    w.module = std::move(module);
    return w;
}

Watch objectWatch(pb::Ref<pbObj> object)
{
    Watch w;
    w.fixedObject = std::move(object);
    return w;
}

Watch observerWatch(pb::Ref<csObjectObserver> observer)
{
    Watch w;
    w.observer = std::move(observer);
    return w;
}

template <class Key, class Map>
int watchIndex(State *state, Map &map, Key key, Watch &&fresh)
{
    // A source that is already known gives back its index, and the fresh watch is dropped unused.
    // Two rules on the same module thus both get, say, index 0 and share one status and one item
    // set.
    auto found = map.find(key);
    if (found != map.end()) return found->second;
    state->watches.push_back(std::move(fresh));
    int index = (int)state->watches.size() - 1;
    map.emplace(key, index);
    return index;
}

/* The watch of an operand at creation, by its first reference set; -1 for none. */
int addOperand(State *state, csConditionRuleOperand *operand)
{
    if (!operand) return -1;
    if (auto module = pb::adopt(csConditionRuleOperandModule(operand))) {
        // Read before the move in the next line, which empties the holder.
        pb___Module *key = module.get();
        return watchIndex(state, state->modules, key, moduleWatch(std::move(module)));
    }
    if (auto name = pb::adopt(csConditionRuleOperandModuleName(operand))) {
        auto found = state->moduleNames.find(name.get());
        if (found != state->moduleNames.end()) return found->second;
        auto rec = pb::adopt(cs___ModuleTableRecordByModuleName(name.get()));
        // An unresolved name stays unresolved for this evaluator's life.
        if (!rec) return -1;
        // The name leads to the module, and the module is then looked up in the table for direct
        // references. An operand that names a module and one that points to it therefore share one
        // watch.
        auto module = pb::adopt(cs___ModuleRecordModule(rec.get()));
        int index = watchIndex(state, state->modules, module.get(), moduleWatch(pb::retain(module.get())));
        state->moduleNames.emplace(name.get(), index);
        // Moving the holder does not move the string, so the pointer just used as a key stays
        // valid.
        state->names.push_back(std::move(name));
        return index;
    }
    if (auto object = pb::adopt(csConditionRuleOperandObject(operand))) {
        // Equal but distinct objects get separate watches, since the key is the address.
        pbObj *key = object.get();
        return watchIndex(state, state->objects, key, objectWatch(std::move(object)));
    }
    if (auto name = pb::adopt(csConditionRuleOperandObjectName(operand))) {
        auto found = state->objectNames.find(name.get());
        if (found != state->objectNames.end()) return found->second;
        // A name gets a watch of its own even if a fixed object with that name is watched too,
        // because the name may refer to a different object later.
        auto observer = pb::adopt(csObjectObserverCreate());
        csObjectObserverSetObservedName(observer.get(), name.get());
        state->watches.push_back(observerWatch(std::move(observer)));
        int index = (int)state->watches.size() - 1;
        state->objectNames.emplace(name.get(), index);
        state->names.push_back(std::move(name));
        return index;
    }
    // Without a reference the operand can be read only through its default value.
    return -1;
}

/* The watch an operand given from outside refers to, found as addOperand entered it. */
int findOperand(State *state, csConditionRuleOperand *operand)
{
    if (!operand) return -1;
    // Only looks up and adds no watch. The tests below must keep the order used in addOperand, or
    // an operand with several references would lead to another watch than at creation.
    auto lookup = [](auto &map, auto key) { auto f = map.find(key); return f == map.end() ? -1 : f->second; };
    if (auto module = pb::adopt(csConditionRuleOperandModule(operand))) return lookup(state->modules, module.get());
    // Finds only module names that the rules themselves use. If they point to a module directly,
    // asking for it by name gives -1.
    if (auto name = pb::adopt(csConditionRuleOperandModuleName(operand))) return lookup(state->moduleNames, name.get());
    if (auto object = pb::adopt(csConditionRuleOperandObject(operand))) return lookup(state->objects, object.get());
    if (auto name = pb::adopt(csConditionRuleOperandObjectName(operand))) return lookup(state->objectNames, name.get());
    return -1;
}

/* What an update drops, released after the monitor is left: a dropped object may be a condition
   whose last reference this was. */
using Trash = std::vector<pb::Ref<pbObj>>;

template <class T>
void toTrash(Trash *trash, pb::Ref<T> &&dropped)
{
    // The reference is handed over without changing the count. The cast relies on each counted
    // type starting with its pbObj.
    if (dropped) trash->push_back(pb::adopt(reinterpret_cast<pbObj *>(dropped.release())));
}

void setStatus(cs___ConditionRulesetEval *eval, Watch &w, csStatus *status, Trash *trash)
{
    // Takes over the reference passed in, which may be null. The old status must lose the
    // signalable first, or it would go on setting the alert for a source no longer watched.
    if (w.status) csStatusUpdateDelSignalable(w.status.get(), eval->changeSignalable);
    toTrash(trash, std::move(w.status));
    w.status.reset(status);
}

/* Renews one watch: the observer's object, the status (again when it ended or the object changed),
   the registration and the item set. */
void renew(cs___ConditionRulesetEval *eval, Watch &w, Trash *trash)
{
    if (w.observer) {
        // The status of the object the name has now, fetched at every update: keeping the object
        // would keep a condition that names itself alive after the table let it go.
        csObjectObserverUpdateAddSignalable(w.observer.get(), eval->changeSignalable);
        // Read after registering, so that a name that passes to another object in between sets the
        // alert instead of going unnoticed.
        auto object = pb::adopt(csObjectObserverObject(w.observer.get()));
        pb::Ref<csStatus> status;
        // A name without an object leaves this null, and the comparison below then drops the
        // status of the former object.
        if (object) status = pb::adopt(csObjectStatus(object.get()));
        toTrash(trash, std::move(object));
        // An unchanged status is kept, and the extra reference just fetched ends with this block.
        if (status.get() != w.status.get()) setStatus(eval, w, status.release(), trash);
    } else {
        // Clearing an ended status first lets the next two lines fetch a new one in the same
        // update. A status that has not ended is kept, so neither of them runs.
        if (w.status && csStatusEnd(w.status.get())) setStatus(eval, w, nullptr, trash);
        if (!w.status && w.module) setStatus(eval, w, csModuleStatusByModule(w.module.get()), trash);
        if (!w.status && w.fixedObject) setStatus(eval, w, csObjectStatus(w.fixedObject.get()), trash);
    }
    // Dropped even if there is no status now; otherwise the rules would go on reading items of a
    // source that is gone.
    toTrash(trash, std::move(w.items));
    if (w.status) {
        // Runs for a kept status as well as for a new one, so the registration is renewed at each
        // update.
        csStatusUpdateAddSignalable(w.status.get(), eval->changeSignalable);
        w.items = pb::adopt(csStatusItems(w.status.get()));
    }
}

/* The item an operand names in its watch's last item set, or null. */
pb::Ref<csStatusItem> itemOf(State *state, int watch, csConditionRuleOperand *operand)
{
    // The index is tested first, as -1 must not reach the vector. Null from here sends the caller
    // to the operand's default value.
    if (watch < 0 || !state->watches[watch].items) return {};
    auto name = pb::adopt(csConditionRuleOperandStatusItemName(operand));
    if (!name) return {};
    return pb::adopt(csStatusItemsItem(state->watches[watch].items.get(), name.get()));
}

bool wholeBool(pbString *text, PB_BOOL *value)
{
    PB_INT consumed = 0;
    // The scan has to use up the whole text; a match on just its beginning does not count.
    return pbStringScanBool(text, 0, -1, PB_TRUE, value, &consumed) && consumed == pbStringLength(text);
}

bool wholeInt(pbString *text, PB_INT *value)
{
    PB_INT consumed = 0;
    // For "12x" a scan that stops after two of three characters is refused, so the text does not
    // read as 12.
    return pbStringScanInt(text, 0, -1, -1, value, &consumed) && consumed == pbStringLength(text);
}

PB_BOOL readBool(State *state, int watch, csConditionRuleOperand *operand)
{
    if (!operand) return PB_FALSE;
    PB_BOOL value = PB_FALSE;
    // An item of the right name wins over the default value. An integer item of 5 reads as true
    // and one of 0 as false.
    if (auto item = itemOf(state, watch, operand)) {
        switch (csStatusItemType(item.get())) {
        case CS_STATUS_ITEM_TYPE_BOOL: return csStatusItemBoolValue(item.get());
        case CS_STATUS_ITEM_TYPE_INT: return csStatusItemIntValue(item.get()) != 0;
        case CS_STATUS_ITEM_TYPE_STRING: {
            auto text = pb::adopt(csStatusItemStringValue(item.get()));
            if (wholeBool(text.get(), &value)) return value;
            // Text that is no boolean leaves the switch and is treated as if there were no item.
            break;
        }
        default: break;
        }
    }
    auto text = pb::adopt(csConditionRuleOperandDefaultValue(operand));
    // The result is set to false explicitly on failure, as a scan that matched only the beginning
    // may have written to value.
    return wholeBool(text.get(), &value) ? value : PB_FALSE;
}

PB_INT readInt(State *state, int watch, csConditionRuleOperand *operand)
{
    if (!operand) return 0;
    PB_INT value = 0;
    if (auto item = itemOf(state, watch, operand)) {
        switch (csStatusItemType(item.get())) {
        // Booleans take part in integer comparisons as 1 and 0.
        case CS_STATUS_ITEM_TYPE_BOOL: return csStatusItemBoolValue(item.get()) ? 1 : 0;
        case CS_STATUS_ITEM_TYPE_INT: return csStatusItemIntValue(item.get());
        case CS_STATUS_ITEM_TYPE_STRING: {
            auto text = pb::adopt(csStatusItemStringValue(item.get()));
            if (wholeInt(text.get(), &value)) return value;
            break;
        }
        default: break;
        }
    }
    auto text = pb::adopt(csConditionRuleOperandDefaultValue(operand));
    // The last resort is 0, so an operand with neither a readable item nor a numeric default still
    // compares.
    return wholeInt(text.get(), &value) ? value : 0;
}

bool compare(State *state, PB_INT op, int watchA, csConditionRuleOperand *a, int watchB, csConditionRuleOperand *b)
{
    PB_ASSERT(CS_CONDITION_RULE_OPERATOR_OK( op ));
    // The two boolean operators are 0 and 1, so this one test separates them from the integer
    // ones. The operator, not the type of the items, decides how both sides are read: with INT_LT,
    // a true item against a default of "2" gives 1 < 2 and holds.
    if (op <= CS_CONDITION_RULE_OPERATOR_BOOL_NEQ) {
        bool x = readBool(state, watchA, a), y = readBool(state, watchB, b);
        return op == CS_CONDITION_RULE_OPERATOR_BOOL_EQ ? x == y : x != y;
    }
    PB_INT x = readInt(state, watchA, a), y = readInt(state, watchB, b);
    switch (op) {
    case CS_CONDITION_RULE_OPERATOR_INT_LT: return x < y;
    case CS_CONDITION_RULE_OPERATOR_INT_LTEQ: return x <= y;
    case CS_CONDITION_RULE_OPERATOR_INT_EQ: return x == y;
    case CS_CONDITION_RULE_OPERATOR_INT_NEQ: return x != y;
    case CS_CONDITION_RULE_OPERATOR_INT_GTEQ: return x >= y;
    // The assertion above leaves only INT_GT for this case.
    default: return x > y;
    }
}

/* The rules joined by the operator, stopping as soon as the outcome is decided. */
PB_BOOL combine(cs___ConditionRulesetEval *eval)
{
    State *state = eval->state;
    PB_INT op = csConditionRulesetOperator(eval->ruleset);
    // AND and NAND stop at the first rule that fails, the others at one that holds.
    const bool stopOnHold = op != CS_CONDITION_RULESET_OPERATOR_AND && op != CS_CONDITION_RULESET_OPERATOR_NAND;
    PB_INT holding = 0;
    eval->rulesChecked = 0;
    for (const RuleEntry &r : state->rules) {
        // Counted before the comparison, so the rule that decides the outcome is included.
        eval->rulesChecked++;
        bool holds = compare(state, r.op, r.watchA, r.a.get(), r.watchB, r.b.get());
        holding += holds;
        // Passes over results that cannot decide: a rule that holds under AND or NAND, a rule that
        // fails under the others.
        if (holds != stopOnHold) continue;
        // XOR stops only at the second rule that holds.
        if (op == CS_CONDITION_RULESET_OPERATOR_XOR && holding < 2) continue;
        // Reached only with a deciding result. Under XOR, results of hold, fail, hold bring
        // holding to 2 at the third rule, which gives false with three rules checked.
        switch (op) {
        case CS_CONDITION_RULESET_OPERATOR_AND: return PB_FALSE;
        case CS_CONDITION_RULESET_OPERATOR_OR: return PB_TRUE;
        case CS_CONDITION_RULESET_OPERATOR_NAND: return PB_TRUE;
        default: return PB_FALSE;  // XOR's second, NOR's first
        }
    }
    // No rule decided, so for AND and NAND all rules held, and for OR and NOR none did. Without
    // any rules AND and NOR give true, while OR, NAND and XOR give false.
    switch (op) {
    case CS_CONDITION_RULESET_OPERATOR_AND: return PB_TRUE;
    case CS_CONDITION_RULESET_OPERATOR_XOR: return holding == 1;
    case CS_CONDITION_RULESET_OPERATOR_NOR: return PB_TRUE;
    default: return PB_FALSE;  // OR and NAND
    }
}

}  // namespace

PB_TYPE_DEFINE(cs, CS___CONDITION_RULESET_EVAL, cs___ConditionRulesetEval, cs___ConditionRulesetEval, evalFree,
               nullptr, nullptr);

extern "C" {

cs___ConditionRulesetEval *cs___ConditionRulesetEvalCreate(csConditionRuleset *rs)
{
    PB_ASSERT(rs);
    auto eval = pb::adopt(cs___ConditionRulesetEvalCreateObj());
    eval->monitor = pbMonitorCreate();
    // As the ruleset is copied on write, a later change through the caller's pointer does not
    // reach this one, and the tables built from it stay right.
    eval->ruleset = csConditionRulesetRetain(rs);
    eval->outOfDate = pbAlertCreate();
    // Ties the signalable to the alert; it is the one object registered with all statuses and
    // observers.
    eval->changeSignalable = pbSignalableCreateWithAlert(eval->outOfDate);
    eval->state = new State;
    State *state = eval->state;
    auto rules = pb::adopt(csConditionRulesetRulesVector(rs));
    PB_INT count = pbVectorLength(rules.get());
    state->rules.reserve(count);
    for (PB_INT i = 0; i < count; i++) {
        RuleEntry r;
        // The entry keeps this reference along with those to the operands.
        r.rule = pb::adopt(csConditionRuleFrom(pbVectorObjAt(rules.get(), i)));
        r.op = csConditionRuleOperator(r.rule.get());
        r.a = pb::adopt(csConditionRuleOperandA(r.rule.get()));
        r.b = pb::adopt(csConditionRuleOperandB(r.rule.get()));
        // Operand A is entered before B, rule by rule, so the watches are numbered by first use.
        r.watchA = addOperand(state, r.a.get());
        r.watchB = addOperand(state, r.b.get());
        state->rules.push_back(std::move(r));
    }
    // Must follow the loop, as it needs all watches. It makes the value valid and sets up the
    // registrations before the caller sees the evaluator.
    cs___ConditionRulesetEvalUpdate(eval.get());
    return eval.release();
}

csConditionRuleset *cs___ConditionRulesetEvalRuleset(cs___ConditionRulesetEval *eval)
{
    PB_ASSERT(eval);
    // Needs no monitor, because the ruleset pointer is set once at creation.
    return csConditionRulesetRetain(eval->ruleset);
}

PB_BOOL cs___ConditionRulesetEvalUpdate(cs___ConditionRulesetEval *eval)
{
    PB_ASSERT(eval);
    // Declared before the guard, because locals are destroyed in reverse order: the guard leaves
    // the monitor first, then the dropped references go.
    Trash trash;
    pb::MonitorGuard guard(eval->monitor);
    // Cleared before the watches are renewed, so a change that arrives during the renewal sets it
    // again. Clearing it afterwards would lose that change.
    pbAlertUnset(eval->outOfDate);
    for (Watch &w : eval->state->watches) renew(eval, w, &trash);
    // Runs after all watches are renewed, since any rule may read any of them.
    eval->value = combine(eval);
    return eval->value;
}

PB_BOOL cs___ConditionRulesetEvalValue(cs___ConditionRulesetEval *eval)
{
    PB_ASSERT(eval);
    pb::MonitorGuard guard(eval->monitor);
    // The result of the last update, which may be behind the sources; the alert tells when it is.
    return eval->value;
}

PB_BOOL cs___ConditionRulesetEvalOutOfDate(cs___ConditionRulesetEval *eval)
{
    PB_ASSERT(eval);
    // Touches the alert and nothing that the monitor guards, so it does not wait for an update
    // that is running.
    return pbAlertIsSet(eval->outOfDate);
}

void cs___ConditionRulesetEvalOutOfDateAddAlertable(cs___ConditionRulesetEval *eval, pbAlertable *alertable)
{
    PB_ASSERT(eval);
    // Lets a caller be told when an update is due instead of asking again and again.
    pbAlertAddAlertable(eval->outOfDate, alertable);
}

void cs___ConditionRulesetEvalOutOfDateDelAlertable(cs___ConditionRulesetEval *eval, pbAlertable *alertable)
{
    PB_ASSERT(eval);
    pbAlertDelAlertable(eval->outOfDate, alertable);
}

csStatus *cs___ConditionRulesetEvalOperandStatus(cs___ConditionRulesetEval *eval, csConditionRuleOperand *operand)
{
    PB_ASSERT(eval);
    pb::MonitorGuard guard(eval->monitor);
    int watch = findOperand(eval->state, operand);
    // The reference is taken while the monitor is held, so an update cannot drop the status in
    // between. The caller releases it.
    return watch < 0 ? nullptr : pb::retain(eval->state->watches[watch].status.get()).release();
}

PB_BOOL cs___ConditionRulesetEvalOperandBool(cs___ConditionRulesetEval *eval, csConditionRuleOperand *operand)
{
    PB_ASSERT(eval);
    pb::MonitorGuard guard(eval->monitor);
    // Reads the item set of the last update. An operand whose source no rule uses has no watch and
    // yields its default value.
    return readBool(eval->state, findOperand(eval->state, operand), operand);
}

PB_INT cs___ConditionRulesetEvalOperandInt(cs___ConditionRulesetEval *eval, csConditionRuleOperand *operand)
{
    PB_ASSERT(eval);
    pb::MonitorGuard guard(eval->monitor);
    return readInt(eval->state, findOperand(eval->state, operand), operand);
}

PB_BOOL cs___ConditionRulesetEvalCheckRule(cs___ConditionRulesetEval *eval, csConditionRule *rule)
{
    PB_ASSERT(eval);
    PB_ASSERT(rule);
    // Taken before the guard, so these references are released after the monitor is left.
    auto a = pb::adopt(csConditionRuleOperandA(rule));
    auto b = pb::adopt(csConditionRuleOperandB(rule));
    pb::MonitorGuard guard(eval->monitor);
    State *state = eval->state;
    // The rule need not belong to the ruleset, but an operand is read from a status only if the
    // ruleset's own rules watch the same source. The stored value and the rule count stay as they
    // are.
    return compare(state, csConditionRuleOperator(rule), findOperand(state, a.get()), a.get(),
                   findOperand(state, b.get()), b.get());
}

PB_INT cs___ConditionRulesetEvalDbgRulesChecked(cs___ConditionRulesetEval *eval)
{
    PB_ASSERT(eval);
    pb::MonitorGuard guard(eval->monitor);
    // Refers to the last update: with five rules under OR and the third the first to hold, this is
    // 3.
    return eval->rulesChecked;
}

}  // extern "C"
