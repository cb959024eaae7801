/* Helpers of the condition and counter tests, header-only so that the Stress file builds alone
   under ThreadSanitizer: IN_FILTER objects that publish a status whose items the test sets, the
   table entries of a test, and waits with a deadline. */
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cs/condition/cs_condition.h"
#include "cs/object/cs_object.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "cs/sort/cs_sort_backend.h"
#include "cs/status/cs_status_reporter.h"
#include "cs_test_support.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "support/pb_test_support.h"
#include "pb/sys/pb_timestamp.h"

namespace cstest {

/* IN_FILTER objects with a status reporter each; the sort backend lives as long as this. Every
   name set in the table through it is deleted at the end. */
class StatusObjects {
public:
    StatusObjects() { instance() = this; }
    ~StatusObjects()
    {
        for (const std::string &name : names_) csObjectTableDelByName(str(name.c_str()).get());
        backend_.reset();
        instance() = nullptr;
    }

    /* A new object under the name, with its status. */
    pbObj *add(const char *name)
    {
        auto object = thing(filterSort(), (int)reporters_.size());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reporters_[object.get()] = pb::adopt(csStatusReporterCreate(nullptr));
        }
        objects_.push_back(object);
        set(name, object.get());
        return object.get();
    }
    void set(const char *name, pbObj *object)
    {
        names_.push_back(name);
        csObjectTableSet(pb::adopt(csObjectRecordCreate(str(name).get(), object)).get());
    }
    csStatusReporter *reporter(pbObj *object)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return reporters_.at(object).get();
    }
    void setBool(pbObj *object, const char *item, bool value)
    {
        csStatusReporterSetItemCstrBool(reporter(object), item, -1, value);
    }

private:
    static StatusObjects *&instance()
    {
        static StatusObjects *current = nullptr;
        return current;
    }
    static csStatus *statusFunc(pbObj *, pbObj *object)
    {
        StatusObjects *self = instance();
        std::lock_guard<std::mutex> lock(self->mutex_);
        auto found = self->reporters_.find(object);
        return found == self->reporters_.end() ? nullptr : csStatusReporterStatus(found->second.get());
    }

    std::mutex mutex_;
    std::map<pbObj *, pb::Ref<csStatusReporter>> reporters_;
    std::vector<pb::Ref<pbObj>> objects_;
    std::vector<std::string> names_;
    pb::Ref<csSortBackend> backend_ = pb::adopt(
        csSortBackendCreate(filterSort(), nullptr, nullptr, nullptr, nullptr, statusFunc, nullptr, nullptr));
};

/* Waits up to the test wait bound for pred(), waking at each firing of what watch(signalable) registers
   with (and every 20 ms in case a firing came between check and registration). */
template <class Watch, class Pred>
bool waitUntil(Watch watch, Pred pred)
{
    PB_INT deadline = pb___Timestamp() + pbtest::waitBoundMs;
    while (pb___Timestamp() < deadline) {
        auto signal = pb::adopt(pbSignalCreate());
        auto sigb = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
        watch(sigb.get());
        if (pred()) return true;
        pbSignalWaitTimed(signal.get(), 20);
    }
    return pred();
}

inline bool waitValue(csCondition *cond, bool expected)
{
    return waitUntil([&](pbSignalable *s) { csConditionUpdateAddSignalable(cond, s); },
                     [&] { return (bool)csConditionValue(cond) == expected; });
}

/* A rule whose operand A reads the boolean item of the named object, compared BOOL_EQ with
   operand B's default value "true". */
inline pb::Ref<csConditionRule> itemIsTrue(const char *objectName, const char *item)
{
    auto a = pb::adopt(csConditionRuleOperandCreate());
    csConditionRuleOperandSetObjectName(a.ptr(), str(objectName).get());
    csConditionRuleOperandSetStatusItemName(a.ptr(), str(item).get());
    auto b = pb::adopt(csConditionRuleOperandCreate());
    csConditionRuleOperandSetDefaultValue(b.ptr(), str("true").get());
    auto rule = pb::adopt(csConditionRuleCreate());
    csConditionRuleSetOperator(rule.ptr(), CS_CONDITION_RULE_OPERATOR_BOOL_EQ);
    csConditionRuleSetOperandA(rule.ptr(), a.get());
    csConditionRuleSetOperandB(rule.ptr(), b.get());
    return rule;
}

inline pb::Ref<csConditionRuleset> rulesetOf(PB_INT op, std::vector<pb::Ref<csConditionRule>> rules)
{
    auto rs = pb::adopt(csConditionRulesetCreate());
    csConditionRulesetSetOperator(rs.ptr(), op);
    for (auto &r : rules) csConditionRulesetAppendRule(rs.ptr(), r.get());
    return rs;
}

}  // namespace cstest
