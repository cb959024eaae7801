/* Condition rules, operands and rulesets: their store forms, the reading of operands over every
   item type and default, the combining of rules with its early stop, and the evaluator's watches. */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/condition/cs_condition_ruleset_eval_private.h"
#include "cs/cs_module.h"
#include "cs_condition_test_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "support/pb_test_support.h"

namespace cs_condition_rule_test {

using cstest::str;

namespace {

using Operand = pb::Ref<csConditionRuleOperand>;
using Rule = pb::Ref<csConditionRule>;
using Ruleset = pb::Ref<csConditionRuleset>;

// A missing value comes out as the text "(null)", so it can be told apart from a value that is
// present but empty.
std::string value(pbStore *store, const char *key)
{
    return cstest::text(pb::adopt(pbStoreValueCstr(store, key, -1)).get());
}

// Every value goes in as text, numbers too, so the restore functions have to parse an operator
// given as "8" or " 4 ".
pb::Ref<pbStore> storeOf(std::vector<std::pair<const char *, const char *>> members)
{
    auto s = pb::adopt(pbStoreCreate());
    for (auto &[k, v] : members) pbStoreSetValueCstr(s.ptr(), k, -1, str(v).get());
    return s;
}

// A null name leaves that member unset. The default value is passed on in every case and must not
// be null, since its setter aborts on null.
Operand operand(const char *objectName, const char *item, const char *defaultValue)
{
    auto o = pb::adopt(csConditionRuleOperandCreate());
    if (objectName) csConditionRuleOperandSetObjectName(o.ptr(), str(objectName).get());
    if (item) csConditionRuleOperandSetStatusItemName(o.ptr(), str(item).get());
    csConditionRuleOperandSetDefaultValue(o.ptr(), str(defaultValue).get());
    return o;
}

// The guards are needed because the operand setters abort on null; a null argument here leaves the
// rule without that operand.
Rule ruleOf(PB_INT op, csConditionRuleOperand *a, csConditionRuleOperand *b)
{
    auto r = pb::adopt(csConditionRuleCreate());
    csConditionRuleSetOperator(r.ptr(), op);
    if (a) csConditionRuleSetOperandA(r.ptr(), a);
    if (b) csConditionRuleSetOperandB(r.ptr(), b);
    return r;
}

/* A rule without operands compares false with false: BOOL_EQ holds, BOOL_NEQ does not. */
Rule constant(bool holds)
{
    return ruleOf(holds ? CS_CONDITION_RULE_OPERATOR_BOOL_EQ : CS_CONDITION_RULE_OPERATOR_BOOL_NEQ, nullptr, nullptr);
}

TEST(ConditionRuleTest, OperandStoreAndRestore)
{
    auto o = operand("peer", "csUp", "1");
    csConditionRuleOperandSetModuleName(o.ptr(), str("tr").get());
    auto stored = pb::adopt(csConditionRuleOperandStore(o.get()));
    EXPECT_EQ(value(stored.get(), "moduleName"), "tr");
    EXPECT_EQ(value(stored.get(), "objectName"), "peer");
    EXPECT_EQ(value(stored.get(), "statusItemName"), "csUp");
    EXPECT_EQ(value(stored.get(), "defaultValue"), "1");
    // The default operand stores only its (empty) default value.
    auto plain = pb::adopt(csConditionRuleOperandStore(pb::adopt(csConditionRuleOperandCreate()).get()));
    EXPECT_EQ(pbStoreLength(plain.get()), 1);
    EXPECT_EQ(value(plain.get(), "defaultValue"), "");

    // A null in the expected names means that the restored operand must have no such name, which
    // the comparisons below see as "(null)".
    struct Case {
        const char *what;
        pb::Ref<pbStore> store;
        const char *moduleName, *objectName, *item, *defaultValue;
    } cases[] = {
        {"round trip", pb::retain(stored.get()), "tr", "peer", "csUp", "1"},
        {"empty", storeOf({}), nullptr, nullptr, nullptr, ""},
        {"invalid names are ignored", storeOf({{"moduleName", "no module"}, {"objectName", "a/b"},
                                               {"statusItemName", "NotCamel"}, {"defaultValue", "x"}}),
         nullptr, nullptr, nullptr, "x"},
    };
    for (const Case &c : cases) {
        // Restoring is lenient where the setters are strict: a name that fails its check is
        // dropped and the rest is kept, while the same name given to a setter aborts.
        auto back = pb::adopt(csConditionRuleOperandRestore(c.store.get()));
        EXPECT_EQ(cstest::text(pb::adopt(csConditionRuleOperandModuleName(back.get())).get()),
                  c.moduleName ? c.moduleName : "(null)") << c.what;
        EXPECT_EQ(cstest::text(pb::adopt(csConditionRuleOperandObjectName(back.get())).get()),
                  c.objectName ? c.objectName : "(null)") << c.what;
        EXPECT_EQ(cstest::text(pb::adopt(csConditionRuleOperandStatusItemName(back.get())).get()),
                  c.item ? c.item : "(null)") << c.what;
        EXPECT_EQ(cstest::text(pb::adopt(csConditionRuleOperandDefaultValue(back.get())).get()), c.defaultValue)
            << c.what;
    }

    // Copy on write: the setters leave a shared operand as it was.
    auto shared = pb::retain(o.get());
    csConditionRuleOperandDelObjectName(o.ptr());
    EXPECT_TRUE(csConditionRuleOperandHasObjectName(shared.get()));
    EXPECT_FALSE(csConditionRuleOperandHasObjectName(o.get()));
}

TEST(ConditionRuleTest, RuleStoreAndRestore)
{
    // A fresh rule starts with BOOL_NEQ and no operands, and this is also what restoring falls
    // back to when a store holds nothing usable.
    auto fresh = pb::adopt(csConditionRuleCreate());
    EXPECT_EQ(csConditionRuleOperator(fresh.get()), CS_CONDITION_RULE_OPERATOR_BOOL_NEQ);
    EXPECT_FALSE(csConditionRuleHasOperandA(fresh.get()) || csConditionRuleHasOperandB(fresh.get()));
    auto stored = pb::adopt(csConditionRuleStore(fresh.get()));
    // Only the operator is written; absent operands leave no member behind.
    EXPECT_EQ(pbStoreLength(stored.get()), 1);
    EXPECT_EQ(value(stored.get(), "operator"), "CS_CONDITION_RULE_OPERATOR_BOOL_NEQ");

    auto a = operand("left", "csUp", "");
    auto full = ruleOf(CS_CONDITION_RULE_OPERATOR_INT_GTEQ, a.get(), nullptr);
    auto fullStore = pb::adopt(csConditionRuleStore(full.get()));
    EXPECT_TRUE(pbStoreHasStoreCstr(fullStore.get(), "operandA", -1));
    EXPECT_FALSE(pbStoreHasStoreCstr(fullStore.get(), "operandB", -1));

    // The operator may be stored by name or as a number with blanks around it, so " 4 " gives
    // INT_EQ. The valid numbers are 0 to 7, so "8" is one past the end and falls back to BOOL_NEQ,
    // as an unknown name does.
    struct Case {
        const char *what;
        pb::Ref<pbStore> store;
        PB_INT op;
        bool hasA;
    } cases[] = {
        {"round trip", pb::retain(fullStore.get()), CS_CONDITION_RULE_OPERATOR_INT_GTEQ, true},
        {"no operator", storeOf({}), CS_CONDITION_RULE_OPERATOR_BOOL_NEQ, false},
        {"operator naming none", storeOf({{"operator", "CS_CONDITION_RULE_OPERATOR_INT_XX"}}),
         CS_CONDITION_RULE_OPERATOR_BOOL_NEQ, false},
        {"out of range number", storeOf({{"operator", "8"}}), CS_CONDITION_RULE_OPERATOR_BOOL_NEQ, false},
        {"number", storeOf({{"operator", " 4 "}}), CS_CONDITION_RULE_OPERATOR_INT_EQ, false},
        {"operand that is no store", storeOf({{"operandA", "x"}}), CS_CONDITION_RULE_OPERATOR_BOOL_NEQ, false},
    };
    for (const Case &c : cases) {
        auto back = pb::adopt(csConditionRuleRestore(c.store.get()));
        EXPECT_EQ(csConditionRuleOperator(back.get()), c.op) << c.what;
        EXPECT_EQ((bool)csConditionRuleHasOperandA(back.get()), c.hasA) << c.what;
    }
    // The numbers are fixed here because a store may hold an operator as a number; renumbering
    // would change the meaning of such stores. Text that names no operator gives -1.
    EXPECT_EQ(csConditionRuleOperatorFromString(str("CS_CONDITION_RULE_OPERATOR_INT_GT").get()), 7);
    EXPECT_EQ(csConditionRuleOperatorFromString(str("junk").get()), -1);
    EXPECT_EQ(pbtest::textOf(csConditionRuleOperatorToString(0)), "CS_CONDITION_RULE_OPERATOR_BOOL_EQ");
    EXPECT_EQ(csConditionRulesetOperatorFromString(str("CS_CONDITION_RULESET_OPERATOR_NOR").get()), 4);
    // The ruleset operators end with NOR at 4, so 5 is the first number out of range.
    EXPECT_EQ(csConditionRulesetOperatorFromString(str("5").get()), -1);
}

TEST(ConditionRuleTest, RulesetEditsAndStore)
{
    auto rs = pb::adopt(csConditionRulesetCreate());
    EXPECT_EQ(csConditionRulesetOperator(rs.get()), CS_CONDITION_RULESET_OPERATOR_AND);
    auto r0 = constant(true), r1 = ruleOf(CS_CONDITION_RULE_OPERATOR_INT_LT, nullptr, nullptr),
         r2 = ruleOf(CS_CONDITION_RULE_OPERATOR_INT_GT, nullptr, nullptr);
    // Appending gives {2}, prepending the constant rule gives {0, 2}, and inserting at index 1
    // gives {0, 7, 2}. The operators differ so that each rule can be recognised by its number.
    csConditionRulesetAppendRule(rs.ptr(), r1.get());
    csConditionRulesetPrependRule(rs.ptr(), r0.get());
    csConditionRulesetInsertRule(rs.ptr(), 1, r2.get());
    // The lambda captures rs by reference, so it reads whichever ruleset rs holds at the time of
    // the call, including the restored one that is moved into it later.
    auto order = [&] {
        std::vector<PB_INT> ops;
        for (PB_INT i = 0; i < csConditionRulesetRulesLength(rs.get()); i++)
            ops.push_back(csConditionRuleOperator(pb::adopt(csConditionRulesetRuleAt(rs.get(), i)).get()));
        return ops;
    };
    EXPECT_EQ(order(), (std::vector<PB_INT>{0, 7, 2}));
    // Setting replaces the rule at index 2 and leaves the length at 3.
    csConditionRulesetSetRuleAt(rs.ptr(), 2, r0.get());
    EXPECT_EQ(order(), (std::vector<PB_INT>{0, 7, 0}));
    csConditionRulesetSetOperator(rs.ptr(), CS_CONDITION_RULESET_OPERATOR_XOR);

    // Stored as an array in rule order; a value member among the rule stores is skipped.
    auto stored = pb::adopt(csConditionRulesetStore(rs.get()));
    EXPECT_EQ(value(stored.get(), "operator"), "CS_CONDITION_RULESET_OPERATOR_XOR");
    auto rules = pb::adopt(pbStoreStoreCstr(stored.get(), "rules", -1));
    ASSERT_TRUE(rules);
    EXPECT_EQ(pbStoreLength(rules.get()), 3);
    // The value goes between the first and second rule. If restoring stopped at it, or counted it
    // as a rule, the order check below would fail.
    pbStoreInsertValueBool(rules.ptr(), 1, PB_TRUE);
    // The changed array is put back into the stored ruleset, since restoring reads it from there.
    pbStoreSetStoreCstr(stored.ptr(), "rules", -1, rules.get());
    auto back = pb::adopt(csConditionRulesetRestore(stored.get()));
    EXPECT_EQ(csConditionRulesetOperator(back.get()), CS_CONDITION_RULESET_OPERATOR_XOR);
    rs = std::move(back);
    EXPECT_EQ(order(), (std::vector<PB_INT>{0, 7, 0}));

    // The vector is taken before the rules are cleared and must keep all three, since it is used
    // to set them again.
    auto vec = pb::adopt(csConditionRulesetRulesVector(rs.get()));
    csConditionRulesetClearRules(rs.ptr());
    EXPECT_EQ(csConditionRulesetRulesLength(rs.get()), 0);
    csConditionRulesetSetRulesVector(rs.ptr(), vec.get());
    EXPECT_EQ(order(), (std::vector<PB_INT>{0, 7, 0}));

    auto empty = pb::adopt(csConditionRulesetStore(pb::adopt(csConditionRulesetCreate()).get()));
    // An empty ruleset still writes its "rules" member, as a store of length 0.
    EXPECT_EQ(pbStoreLength(pb::adopt(pbStoreStoreCstr(empty.get(), "rules", -1)).get()), 0);
    // An unknown operator name falls back to AND, the operator of a new ruleset, whereas the
    // setter aborts on a bad operator.
    auto bad = pb::adopt(csConditionRulesetRestore(storeOf({{"operator", "CS_CONDITION_RULESET_OPERATOR_XXX"}}).get()));
    EXPECT_EQ(csConditionRulesetOperator(bad.get()), CS_CONDITION_RULESET_OPERATOR_AND);
}

/* Operands read over objects whose items the test sets, the module "cs", and what is missing. */
TEST(ConditionRuleTest, OperandsReadAsBooleanAndInteger)
{
    cstest::StatusObjects objects;
    pbObj *o = objects.add("items");
    csStatusReporter *rep = objects.reporter(o);
    // One item for each type an operand can meet, with strings that read as a boolean, as an
    // integer and as neither.
    csStatusReporterSetItemCstrBool(rep, "b", -1, PB_TRUE);
    csStatusReporterSetItemCstrInt(rep, "i", -1, 5);
    csStatusReporterSetItemCstrInt(rep, "zero", -1, 0);
    csStatusReporterSetItemCstrString(rep, "word", -1, str("TRUE").get());
    csStatusReporterSetItemCstrString(rep, "num", -1, str("-3").get());
    csStatusReporterSetItemCstrString(rep, "junk", -1, str("maybe").get());
    csStatusReporterSetItemCstrStore(rep, "store", -1, pb::adopt(pbStoreCreate()).get());
    csStatusReporterSetItemCstrBuffer(rep, "buf", -1, pb::adopt(pbBufferCreate()).get());

    // Each operand is read both ways. A usable item wins, so "zero" gives 0 despite its default
    // "1". An item that can't be read as the wanted type gives way to the default: "junk" takes
    // "1". The default is then parsed for that type in turn, so "TRUE" is true as a boolean but 0
    // as an integer, and "1x" is false and 0.
    struct Case {
        const char *object, *item, *defaultValue;
        bool asBool;
        PB_INT asInt;
    } cases[] = {
        {"items", "b", "", true, 1},
        {"items", "i", "", true, 5},
        {"items", "zero", "1", false, 0},
        {"items", "word", "7", true, 7},  // the word is no integer: the default
        {"items", "num", "", true, -3},
        {"items", "junk", "1", true, 1},
        {"items", "store", "TRUE", true, 0},
        {"items", "buf", "", false, 0},
        {"items", "missing", "0x10", true, 16},
        {"items", nullptr, "1", true, 1},
        {"absent", "b", "-9223372036854775808", true, INT64_MIN},
        {nullptr, "b", "TRUE", true, 0},
        {nullptr, nullptr, "1", true, 1},
        {nullptr, nullptr, "", false, 0},
        {nullptr, nullptr, "junk", false, 0},
        {nullptr, nullptr, " true ", true, 0},
        {nullptr, nullptr, "1x", false, 0},
    };
    for (const Case &c : cases) {
        auto op = operand(c.object, c.item, c.defaultValue);
        // The operand is placed in a ruleset because the evaluator learns from the ruleset which
        // objects it has to follow.
        auto rs = cstest::rulesetOf(CS_CONDITION_RULESET_OPERATOR_AND,
                                    {ruleOf(CS_CONDITION_RULE_OPERATOR_BOOL_EQ, op.get(), nullptr)});
        // A new evaluator per case keeps one operand's names from affecting the next.
        auto eval = pb::adopt(cs___ConditionRulesetEvalCreate(rs.get()));
        std::string what = std::string(c.object ? c.object : "-") + "." + (c.item ? c.item : "-") + " default \"" +
                           c.defaultValue + "\"";
        EXPECT_EQ((bool)cs___ConditionRulesetEvalOperandBool(eval.get(), op.get()), c.asBool) << what;
        EXPECT_EQ(cs___ConditionRulesetEvalOperandInt(eval.get(), op.get()), c.asInt) << what;
        // The status depends on the object alone. It is found even if the operand names no item or
        // one that is missing, and it is null for an absent object or an operand without an object
        // name.
        EXPECT_EQ(pb::adopt(cs___ConditionRulesetEvalOperandStatus(eval.get(), op.get())).get() != nullptr,
                  c.object && std::string(c.object) == "items") << what;
    }

    // Modules: by name (resolved at creation) and directly; the item beats the default. An object
    // name beside a module name is ignored.
    auto byName = operand("items", "csMaintenanceModeActive", "1");
    csConditionRuleOperandSetModuleName(byName.ptr(), str("cs").get());
    auto direct = operand(nullptr, "csMaintenanceModeActive", "1");
    csConditionRuleOperandSetModule(direct.ptr(), csModule());
    // No module has this name, so the operand is left without a status and reads its default.
    auto unknown = operand(nullptr, "csMaintenanceModeActive", "1");
    csConditionRuleOperandSetModuleName(unknown.ptr(), str("nomodule").get());
    auto rs = cstest::rulesetOf(CS_CONDITION_RULESET_OPERATOR_AND,
                                {ruleOf(CS_CONDITION_RULE_OPERATOR_BOOL_EQ, byName.get(), direct.get()),
                                 ruleOf(CS_CONDITION_RULE_OPERATOR_BOOL_EQ, unknown.get(), nullptr)});
    auto eval = pb::adopt(cs___ConditionRulesetEvalCreate(rs.get()));
    // The item exists and is false while the default "1" would read true, so a false result proves
    // that the item was read. This holds for the module given by name and for the one given
    // directly.
    EXPECT_FALSE(cs___ConditionRulesetEvalOperandBool(eval.get(), byName.get()));
    EXPECT_FALSE(cs___ConditionRulesetEvalOperandBool(eval.get(), direct.get()));
    // Here the default "1" is all there is to read, hence true.
    EXPECT_TRUE(cs___ConditionRulesetEvalOperandBool(eval.get(), unknown.get()));
    auto moduleStatus = pb::adopt(csModuleCsStatus());
    // Both operands must lead to the very status object of the module, not to an equal one. This
    // also shows that "items" in byName was passed over.
    EXPECT_EQ(pb::adopt(cs___ConditionRulesetEvalOperandStatus(eval.get(), byName.get())).get(), moduleStatus.get());
    EXPECT_EQ(pb::adopt(cs___ConditionRulesetEvalOperandStatus(eval.get(), direct.get())).get(), moduleStatus.get());
}

/* The integer operators over operand pairs, and a rule with absent operands. */
TEST(ConditionRuleTest, OperatorsCompareTheirOperands)
{
    // Operands without any name read only their default, so these rules need no objects in the
    // table.
    auto two = operand(nullptr, nullptr, "2"), three = operand(nullptr, nullptr, "3");
    auto rs = pb::adopt(csConditionRulesetCreate());
    // The ruleset is empty because the rules are handed to CheckRule directly; the evaluator has
    // nothing to follow.
    auto eval = pb::adopt(cs___ConditionRulesetEvalCreate(rs.get()));
    // The rows are indexed by operator number. Rows 2 to 7 are less, less or equal, equal, not
    // equal, greater or equal and greater. For 2 vs 3, for example, only less, less or equal and
    // not equal hold among these.
    const bool expected[8][3] = {
        // 2 vs 3, 3 vs 2, 3 vs 3
        {true, true, true},     // BOOL_EQ: all read true
        {false, false, false},  // BOOL_NEQ
        {true, false, false},   {true, false, true}, {false, false, true},
        {true, true, false},    {false, true, true}, {false, true, false},
    };
    // Running over the plain numbers 0 to 7 ties the order of the operators to the rows of the
    // table.
    for (PB_INT op = 0; op < 8; op++) {
        const std::pair<csConditionRuleOperand *, csConditionRuleOperand *> pairs[] = {
            {two.get(), three.get()}, {three.get(), two.get()}, {three.get(), three.get()}};
        for (int i = 0; i < 3; i++) {
            auto r = ruleOf(op, pairs[i].first, pairs[i].second);
            EXPECT_EQ((bool)cs___ConditionRulesetEvalCheckRule(eval.get(), r.get()), expected[op][i])
                << "operator " << op << " pair " << i;
        }
    }
    // A fresh rule is BOOL_NEQ, and two absent operands both read false, so they are not unequal
    // and the rule fails.
    EXPECT_FALSE(cs___ConditionRulesetEvalCheckRule(eval.get(), pb::adopt(csConditionRuleCreate()).get()));
}

/* Every outcome vector of up to four rules under each operator, against a model that also says
   where the scan must stop. */
TEST(ConditionRuleTest, CombiningStopsWhenDecided)
{
    struct Model {
        PB_INT op;
        const char *name;
    } models[] = {{CS_CONDITION_RULESET_OPERATOR_AND, "AND"}, {CS_CONDITION_RULESET_OPERATOR_OR, "OR"},
                  {CS_CONDITION_RULESET_OPERATOR_XOR, "XOR"}, {CS_CONDITION_RULESET_OPERATOR_NAND, "NAND"},
                  {CS_CONDITION_RULESET_OPERATOR_NOR, "NOR"}};
    for (const Model &m : models) {
        for (int n = 0; n <= 4; n++) {
            // Bit i is the outcome of rule i. With n=3 and bits=5, rules 0 and 2 hold and rule 1
            // fails.
            for (int bits = 0; bits < (1 << n); bits++) {
                std::vector<Rule> rules;
                for (int i = 0; i < n; i++) rules.push_back(constant(bits >> i & 1));
                // The model: the value and the number of rules read until it was decided.
                bool expectedValue = false;
                // If nothing decides the outcome early, all n rules have to be read, so n is the
                // starting value.
                int expectedChecked = n, holding = 0;
                for (int i = 0; i < n; i++) {
                    bool holds = bits >> i & 1;
                    holding += holds;
                    // AND and NAND are decided by the first rule that fails, OR and NOR by the
                    // first that holds, XOR by the second that holds. For n=3 and bits=5, AND
                    // stops at rule 1 with 2 rules checked, while XOR stops at rule 2 with 3.
                    bool stop = (m.op == CS_CONDITION_RULESET_OPERATOR_AND && !holds) ||
                                (m.op == CS_CONDITION_RULESET_OPERATOR_OR && holds) ||
                                (m.op == CS_CONDITION_RULESET_OPERATOR_XOR && holding == 2) ||
                                (m.op == CS_CONDITION_RULESET_OPERATOR_NAND && !holds) ||
                                (m.op == CS_CONDITION_RULESET_OPERATOR_NOR && holds);
                    if (stop) {
                        // The deciding rule has been read as well, so the count is its index plus
                        // one.
                        expectedChecked = i + 1;
                        break;
                    }
                }
                switch (m.op) {
                // With n=0 the mask (1 << 0) - 1 is 0 and equals bits, so an empty AND is true and
                // an empty NAND false. An empty OR or XOR is false and an empty NOR true.
                case CS_CONDITION_RULESET_OPERATOR_AND: expectedValue = bits == (1 << n) - 1; break;
                case CS_CONDITION_RULESET_OPERATOR_OR: expectedValue = holding > 0; break;
                // The count ends where the scan stopped, which is enough: a scan stopped at the
                // second holding rule leaves 2, and 2 is not 1 whatever the remaining rules would
                // give.
                case CS_CONDITION_RULESET_OPERATOR_XOR: expectedValue = holding == 1; break;
                case CS_CONDITION_RULESET_OPERATOR_NAND: expectedValue = bits != (1 << n) - 1; break;
                default: expectedValue = bits == 0;
                }
                auto rs = cstest::rulesetOf(m.op, rules);
                auto eval = pb::adopt(cs___ConditionRulesetEvalCreate(rs.get()));
                std::string what = std::string(m.name) + " n=" + std::to_string(n) + " bits=" + std::to_string(bits);
                // No update has been called, so this also shows that creating the evaluator
                // already evaluates the ruleset once.
                EXPECT_EQ((bool)cs___ConditionRulesetEvalValue(eval.get()), expectedValue) << what;
                // The value alone can't show an early stop, since a full scan gives the same
                // result; the count of checked rules can.
                EXPECT_EQ(cs___ConditionRulesetEvalDbgRulesChecked(eval.get()), expectedChecked) << what;
            }
        }
    }
}

/* A name without an object reads the default; the object's arrival sets the alert and the next
   update reads its status. A status change after an update sets it again. */
TEST(ConditionRuleTest, EvaluatorFollowsNamedObjects)
{
    cstest::StatusObjects objects;
    auto rs = cstest::rulesetOf(CS_CONDITION_RULESET_OPERATOR_AND, {cstest::itemIsTrue("late", "up")});
    auto eval = pb::adopt(cs___ConditionRulesetEvalCreate(rs.get()));
    // Nothing is named "late" yet, so the rule rests on its operand's default and does not hold.
    EXPECT_FALSE(cs___ConditionRulesetEvalValue(eval.get()));
    // Creation has just read the current state, so no alert is pending.
    EXPECT_FALSE(cs___ConditionRulesetEvalOutOfDate(eval.get()));
    pbObj *late = objects.add("late");
    objects.setBool(late, "up", true);
    // The alert only says that something changed. The value itself waits for the next update.
    EXPECT_TRUE(cs___ConditionRulesetEvalOutOfDate(eval.get()));
    // The update returns the new value and takes back the alert, as the next line checks.
    EXPECT_TRUE(cs___ConditionRulesetEvalUpdate(eval.get()));
    EXPECT_FALSE(cs___ConditionRulesetEvalOutOfDate(eval.get()));
    // The update must have begun to watch the new object's status, or this change would raise no
    // alert.
    objects.setBool(late, "up", false);
    EXPECT_TRUE(cs___ConditionRulesetEvalOutOfDate(eval.get()));
    // The value remains that of the last update, so it is still true although the item is already
    // false.
    EXPECT_TRUE(cs___ConditionRulesetEvalValue(eval.get()));
    EXPECT_FALSE(cs___ConditionRulesetEvalUpdate(eval.get()));
    // Removing the name is a change like its arrival: it sets the alert, and the update then goes
    // back to the default.
    csObjectTableDelByName(str("late").get());
    EXPECT_TRUE(cs___ConditionRulesetEvalOutOfDate(eval.get()));
    EXPECT_FALSE(cs___ConditionRulesetEvalUpdate(eval.get()));
    EXPECT_EQ(pb::adopt(cs___ConditionRulesetEvalRuleset(eval.get())).get(), rs.get());
}

TEST(ConditionRuleDeathTest, MisuseAborts)
{
    // Each case gives the source file and the checked expression that the abort report must name,
    // so a case does not pass when some other check aborts first.
    struct Case {
        const char *file, *expression;
        std::function<void()> call;
    } cases[] = {
        {"cs_condition_rule", "CS_CONDITION_RULE_OPERATOR_OK( op )",
         [] { auto r = pb::adopt(csConditionRuleCreate()); csConditionRuleSetOperator(r.ptr(), 8); }},
        {"cs_condition_rule_operator", "CS_CONDITION_RULE_OPERATOR_OK( op )", [] { csConditionRuleOperatorToString(-1); }},
        {"cs_condition_ruleset", "CS_CONDITION_RULESET_OPERATOR_OK( op )",
         [] { auto r = pb::adopt(csConditionRulesetCreate()); csConditionRulesetSetOperator(r.ptr(), 5); }},
        {"cs_condition_ruleset", "pbVectorContainsOnly( vec, csConditionRuleSort() )",
         [] {
             // The vector holds one string, which is enough to fail the check that it contains
             // only rules.
             auto r = pb::adopt(csConditionRulesetCreate());
             auto v = pb::adopt(pbVectorCreate());
             pbVectorAppendObj(v.ptr(), pbStringObj(str("x").get()));
             csConditionRulesetSetRulesVector(r.ptr(), v.get());
         }},
        {"cs_condition_rule_operand", "pbModuleNameOk( name )",
         [] { auto o = pb::adopt(csConditionRuleOperandCreate()); csConditionRuleOperandSetModuleName(o.ptr(), str("a b").get()); }},
        {"cs_condition_rule_operand", "csObjectRecordNameOk( name )",
         [] { auto o = pb::adopt(csConditionRuleOperandCreate()); csConditionRuleOperandSetObjectName(o.ptr(), str("a/b").get()); }},
        {"cs_condition_rule_operand", "pbNameCamelCaseOk( name, PB_TRUE )",
         [] { auto o = pb::adopt(csConditionRuleOperandCreate()); csConditionRuleOperandSetStatusItemName(o.ptr(), str("Up").get()); }},
        {"cs_condition_rule_operand", "text",
         [] { auto o = pb::adopt(csConditionRuleOperandCreate()); csConditionRuleOperandSetDefaultValue(o.ptr(), nullptr); }},
        {"cs_condition_rule", "operand",
         [] { auto r = pb::adopt(csConditionRuleCreate()); csConditionRuleSetOperandA(r.ptr(), nullptr); }},
        {"cs_condition_ruleset_eval", "rs", [] { cs___ConditionRulesetEvalCreate(nullptr); }},
        {"cs_condition_ruleset_eval", "eval", [] { cs___ConditionRulesetEvalUpdate(nullptr); }},
    };
    // The call is the statement of the death test, which runs it in a child process, so an abort
    // ends only the child and the loop goes on to the next case.
    for (const Case &c : cases)
        EXPECT_DEATH(c.call(), pbtest::abortReport(std::string("source/cs/condition/") + c.file, c.expression))
            << c.expression;
}

}  // namespace

}  // namespace cs_condition_rule_test
