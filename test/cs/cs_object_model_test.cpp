/* The object table and its observers against a model written from their rules: seeded random
   Set, Delete by name and by object, nested update brackets and observer changes (name, fixed
   object, required sort), then the halt. After each step the table, what every observer observes
   and which signals fired equal the model. */
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/object/cs_object_observer.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "cs/object/cs_object_table_private.h"
#include "cs_test_support.h"
#include "pb/base/pb_vector.h"

namespace cs_object_model_test {

using cstest::str;

namespace {

constexpr int kObjects = 6, kNames = 5, kObservers = 4;
const char *const kNameTexts[kNames] = {"n0", "n1", "n2", "n3", "n4"};

/* What the model keeps of one entry: the object's index and the record's serial. */
struct Entry {
    int object;
    int record;
};
using Table = std::map<std::string, Entry>;

struct ObserverModel {
    int name = -1, fixed = -1;
    bool requireStack = false;
    int object = -1, record = -1;  // observed; record -1 for none
};

class Model {
public:
    explicit Model(unsigned seed) : rng_(seed)
    {
        for (int i = 0; i < kObjects; i++) objects_.push_back(cstest::thing(i % 2 ? cstest::filterSort() : cstest::stackSort(), i));
        for (int i = 0; i < kObservers; i++) {
            observers_.push_back(pb::adopt(csObjectObserverCreate()));
            counters_.push_back(std::make_unique<cstest::Counter>());
        }
        tableCounter_ = std::make_unique<cstest::Counter>();
        rearm();
    }

    ~Model()
    {
        csObjectTableUpdateDelSignalable(tableCounter_->signalable());
        for (int i = 0; i < kObservers; i++) csObjectObserverUpdateDelSignalable(observers_[i].get(), counters_[i]->signalable());
    }

    /* One random step; false with the reason when the system and the model part. */
    bool step(std::string *why)
    {
        bool tableFires = false;
        std::vector<bool> observerFires(kObservers, false);
        const int op = (int)(rng_() % 10);
        const int name = (int)(rng_() % kNames), object = (int)(rng_() % kObjects);
        std::string what;
        if (op < 4) {
            what = "set " + std::string(kNameTexts[name]) + "=" + std::to_string(object);
            auto rec = pb::adopt(csObjectRecordCreate(str(kNameTexts[name]).get(), objects_[object].get()));
            records_.push_back(rec);
            csObjectTableSet(rec.get());
            for (auto it = table_.begin(); it != table_.end();)
                it = it->second.object == object ? table_.erase(it) : std::next(it);
            table_[kNameTexts[name]] = {object, (int)records_.size() - 1};
            tableFires = publishIfClosed(&observerFires);
        } else if (op < 5) {
            what = "delete name " + std::string(kNameTexts[name]);
            csObjectTableDelByName(str(kNameTexts[name]).get());
            if (table_.erase(kNameTexts[name])) tableFires = publishIfClosed(&observerFires);
        } else if (op < 6) {
            what = "delete object " + std::to_string(object);
            csObjectTableDelByObject(objects_[object].get());
            bool found = false;
            for (auto it = table_.begin(); it != table_.end();)
                if (it->second.object == object) it = table_.erase(it), found = true;
                else ++it;
            if (found) tableFires = publishIfClosed(&observerFires);
        } else if (op < 7 && depth_ < 3) {
            what = "begin";
            cs___ObjectTableUpdateBegin();
            depth_++;
        } else if (op < 8 && depth_ > 0) {
            what = "end";
            cs___ObjectTableUpdateEnd();
            if (--depth_ == 0) tableFires = publish(&observerFires);
        } else {
            const int k = (int)(rng_() % kObservers);
            ObserverModel &m = model_[k];
            csObjectObserver *observer = observers_[k].get();
            switch (rng_() % 4) {
            case 0:
                what = "observer name";
                m.name = rng_() % 3 ? name : -1;
                if (m.name < 0) csObjectObserverDelObservedName(observer);
                else csObjectObserverSetObservedName(observer, str(kNameTexts[m.name]).get());
                break;
            case 1:
                what = "observer fixed";
                m.fixed = rng_() % 2 ? object : -1;
                if (m.fixed < 0) csObjectObserverDelFixedObject(observer);
                else csObjectObserverSetFixedObject(observer, objects_[m.fixed].get());
                break;
            case 2:
                what = "observer sort";
                m.requireStack = !m.requireStack;
                if (m.requireStack) csObjectObserverSetRequiredSort(observer, cstest::stackSort());
                else csObjectObserverDelRequiredSort(observer);
                break;
            default:
                what = "observer configure";
                m.name = name;
                m.fixed = rng_() % 2 ? object : -1;
                csObjectObserverConfigure(observer, str(kNameTexts[name]).get(),
                                          m.fixed < 0 ? nullptr : objects_[m.fixed].get());
            }
            observerFires[k] = evaluate(k);
        }
        return check(what, tableFires, observerFires, why);
    }

    void closeUpdates(std::string *why, bool *ok)
    {
        while (depth_ > 0) {
            cs___ObjectTableUpdateEnd();
            std::vector<bool> observerFires(kObservers, false);
            bool tableFires = --depth_ == 0 && publish(&observerFires);
            *ok = *ok && check("end", tableFires, observerFires, why);
        }
    }

    /* After the halt: an empty table, no table signal; fixed objects stay observed. */
    bool halted(std::string *why)
    {
        table_.clear();
        std::vector<bool> observerFires(kObservers, false);
        published_ = table_;
        for (int k = 0; k < kObservers; k++) observerFires[k] = evaluate(k);
        return check("halt", false, observerFires, why);
    }

    void clearTable()
    {
        for (const auto &[name, entry] : table_) csObjectTableDelByName(str(name.c_str()).get());
    }

private:
    bool publishIfClosed(std::vector<bool> *observerFires) { return depth_ == 0 && publish(observerFires); }

    bool publish(std::vector<bool> *observerFires)
    {
        published_ = table_;
        for (int k = 0; k < kObservers; k++) (*observerFires)[k] = evaluate(k);
        return true;
    }

    /* The four steps of re-evaluation on the last published table; true when it signals. */
    bool evaluate(int k)
    {
        ObserverModel &m = model_[k];
        int object = -1, record = -1;
        if (m.fixed >= 0) {
            object = m.fixed;
        } else if (m.name >= 0) {
            auto it = published_.find(kNameTexts[m.name]);
            if (it != published_.end()) object = it->second.object, record = it->second.record;
        }
        if (object >= 0 && m.requireStack && object % 2) object = record = -1;
        if (object == m.object && record == m.record) return false;
        m.object = object;
        m.record = record;
        return true;
    }

    int objectIndex(pbObj *obj)
    {
        for (int i = 0; i < kObjects; i++)
            if (objects_[i].get() == obj) return i;
        return obj ? -2 : -1;
    }

    int recordIndex(csObjectRecord *rec)
    {
        for (size_t i = 0; i < records_.size(); i++)
            if (records_[i].get() == rec) return (int)i;
        return rec ? -2 : -1;
    }

    bool check(const std::string &what, bool tableFires, const std::vector<bool> &observerFires, std::string *why)
    {
        std::string out;
        auto records = pb::adopt(csObjectTableRecordsVector());
        Table actual;
        for (PB_INT i = 0; i < pbVectorLength(records.get()); i++) {
            auto rec = pb::adopt(csObjectRecordFrom(pbVectorObjAt(records.get(), i)));
            actual[cstest::text(pb::adopt(csObjectRecordName(rec.get())).get())] = {
                objectIndex(pb::adopt(csObjectRecordObject(rec.get())).get()), recordIndex(rec.get())};
        }
        auto show = [](const Table &t) {
            std::string s;
            for (const auto &[n, e] : t) s += n + "=" + std::to_string(e.object) + "/" + std::to_string(e.record) + " ";
            return s;
        };
        if (show(actual) != show(table_)) out += " table " + show(actual) + "!= " + show(table_);
        if ((tableCounter_->count() > 0) != tableFires) out += " table signal " + std::to_string(tableCounter_->count());
        for (int k = 0; k < kObservers; k++) {
            const int object = objectIndex(pb::adopt(csObjectObserverObject(observers_[k].get())).get());
            const int record = recordIndex(pb::adopt(csObjectObserverRecord(observers_[k].get())).get());
            if (object != model_[k].object || record != model_[k].record)
                out += " observer " + std::to_string(k) + " " + std::to_string(object) + "/" + std::to_string(record) +
                       " != " + std::to_string(model_[k].object) + "/" + std::to_string(model_[k].record);
            if ((counters_[k]->count() > 0) != observerFires[k]) out += " observer signal " + std::to_string(k);
        }
        rearm();
        steps_++;
        if (out.empty()) return true;
        *why = "step " + std::to_string(steps_) + " " + what + ":" + out;
        return false;
    }

    /* Fresh counters, registered again: every registration serves one notification. */
    void rearm()
    {
        csObjectTableUpdateDelSignalable(tableCounter_->signalable());
        tableCounter_ = std::make_unique<cstest::Counter>();
        csObjectTableUpdateAddSignalable(tableCounter_->signalable());
        for (int k = 0; k < kObservers; k++) {
            csObjectObserverUpdateDelSignalable(observers_[k].get(), counters_[k]->signalable());
            counters_[k] = std::make_unique<cstest::Counter>();
            csObjectObserverUpdateAddSignalable(observers_[k].get(), counters_[k]->signalable());
        }
    }

    std::mt19937 rng_;
    std::vector<pb::Ref<pbObj>> objects_;
    std::vector<pb::Ref<csObjectRecord>> records_;
    std::vector<pb::Ref<csObjectObserver>> observers_;
    std::vector<std::unique_ptr<cstest::Counter>> counters_;
    std::unique_ptr<cstest::Counter> tableCounter_;
    ObserverModel model_[kObservers];
    Table table_, published_;
    int depth_ = 0, steps_ = 0;
};

/* Sized to run in about a second under the sanitizers; raise kSeeds or kSteps to sweep more. */
constexpr unsigned kSeeds = 6;
constexpr int kSteps = 250;

bool run(unsigned seed, bool halt, std::string *why)
{
    Model model(seed);
    bool ok = true;
    for (int i = 0; i < kSteps && ok; i++) ok = model.step(why);
    model.closeUpdates(why, &ok);
    if (ok && halt) {
        cs___ObjectTableHalt();
        ok = model.halted(why);
    }
    if (!halt) model.clearTable();
    return ok;
}

TEST(ObjectModelTest, TableObserversAndSignalsFollowTheModel)
{
    for (unsigned seed = 1; seed <= kSeeds; seed++) {
        std::string why;
        EXPECT_TRUE(run(seed, false, &why)) << "seed " << seed << " " << why;
        auto records = pb::adopt(csObjectTableRecordsVector());
        ASSERT_EQ(pbVectorLength(records.get()), 0);
    }
    // The halt is one-way: the last seed runs again in a child that halts at the end.
    auto halting = [] {
        std::string why;
        const bool ok = run(kSeeds, true, &why);
        fprintf(stderr, "%s\n", ok ? "model ok" : why.c_str());
        _exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(halting(), ::testing::ExitedWithCode(0), "model ok");
}

}  // namespace

}  // namespace cs_object_model_test
