/* Object records: defaults, names, copy on write. */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "cs/object/cs_object_record.h"
#include "cs_test_support.h"
#include "pb/base/pb_store.h"
#include "support/pb_test_support.h"

namespace cs_object_record_test {

using cstest::str;

namespace {

TEST(ObjectRecordTest, NewRecordHasTheDefaults)
{
    auto object = cstest::thing(cstest::stackSort());
    auto rec = pb::adopt(csObjectRecordCreate(str("my-object.1").get(), object.get()));
    EXPECT_EQ(cstest::text(pb::adopt(csObjectRecordName(rec.get())).get()), "my-object.1");
    EXPECT_EQ(pb::adopt(csObjectRecordObject(rec.get())).get(), object.get());
    EXPECT_EQ(csObjectRecordObjectSort(rec.get()), cstest::stackSort());
    EXPECT_EQ(csObjectRecordVisible(rec.get()), PB_TRUE);
    EXPECT_EQ(csObjectRecordProtected(rec.get()), PB_FALSE);
    EXPECT_EQ(csObjectRecordTrMark(rec.get()), PB_FALSE);
    EXPECT_FALSE(csObjectRecordHasComment(rec.get()));
    EXPECT_EQ(csObjectRecordComment(rec.get()), nullptr);
    EXPECT_EQ(pbStoreLength(pb::adopt(csObjectRecordMetaData(rec.get())).get()), 0);

    csObjectRecordSetComment(rec.ptr(), str("why").get());
    EXPECT_TRUE(csObjectRecordHasComment(rec.get()));
    EXPECT_EQ(cstest::text(pb::adopt(csObjectRecordComment(rec.get())).get()), "why");
    csObjectRecordDelComment(rec.ptr());
    EXPECT_FALSE(csObjectRecordHasComment(rec.get()));
}

TEST(ObjectRecordTest, SettersNormaliseAndCopyASharedRecord)
{
    auto object = cstest::thing(cstest::stackSort());
    auto other = cstest::thing(cstest::filterSort());
    auto rec = pb::adopt(csObjectRecordCreate(str("a").get(), object.get()));
    auto shared = rec;
    csObjectRecordSetVisible(rec.ptr(), 7);
    csObjectRecordSetProtected(rec.ptr(), 2);
    csObjectRecordSetTrMark(rec.ptr(), -1);
    csObjectRecordSetName(rec.ptr(), str("b").get());
    csObjectRecordSetObject(rec.ptr(), other.get());
    auto meta = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(meta.ptr(), "k", -1, str("v").get());
    csObjectRecordSetMetaData(rec.ptr(), meta.get());
    EXPECT_NE(rec.get(), shared.get());
    EXPECT_EQ(csObjectRecordVisible(rec.get()), 1);
    EXPECT_EQ(csObjectRecordProtected(rec.get()), 1);
    EXPECT_EQ(csObjectRecordTrMark(rec.get()), 1);
    EXPECT_EQ(csObjectRecordObjectSort(rec.get()), cstest::filterSort());
    EXPECT_EQ(pbStoreLength(pb::adopt(csObjectRecordMetaData(rec.get())).get()), 1);
    // The other holder's record is as it was.
    EXPECT_EQ(cstest::text(pb::adopt(csObjectRecordName(shared.get())).get()), "a");
    EXPECT_EQ(csObjectRecordProtected(shared.get()), 0);
    EXPECT_EQ(pb::adopt(csObjectRecordObject(shared.get())).get(), object.get());
    // A copy keeps every field.
    auto copy = pb::adopt(csObjectRecordCreateFrom(rec.get()));
    EXPECT_EQ(csObjectRecordTrMark(copy.get()), 1);
    EXPECT_EQ(cstest::text(pb::adopt(csObjectRecordName(copy.get())).get()), "b");
}

TEST(ObjectRecordTest, Names)
{
    struct Case {
        const char *name;
        bool ok;
    } cases[] = {{"my-object.1", true}, {"A_B", true}, {"x", true}, {"", false}, {"a b", false}, {"a/b", false},
                 {"\xC3\xA4", false}};
    for (const Case &c : cases) EXPECT_EQ(csObjectRecordNameOk(str(c.name).get()), c.ok) << c.name;

    const std::string random = cstest::text(pb::adopt(csObjectRecordNameRandom()).get());
    EXPECT_EQ(random.size(), 32u);
    EXPECT_EQ(random.find_first_not_of("0123456789ABCDEF"), std::string::npos) << random;
    auto object = cstest::thing(cstest::stackSort());
    auto a = pb::adopt(csObjectRecordCreateWithRandomName(object.get()));
    auto b = pb::adopt(csObjectRecordCreateWithRandomName(object.get()));
    EXPECT_NE(cstest::text(pb::adopt(csObjectRecordName(a.get())).get()),
              cstest::text(pb::adopt(csObjectRecordName(b.get())).get()));
    csObjectRecordSetNameRandom(a.ptr());
    EXPECT_TRUE(csObjectRecordNameOk(pb::adopt(csObjectRecordName(a.get())).get()));
}

TEST(ObjectRecordDeathTest, MisuseAborts)
{
    auto object = cstest::thing(cstest::stackSort());
    auto rec = pb::adopt(csObjectRecordCreate(str("a").get(), object.get()));
    const std::string file = "source/cs/object/cs_object_record";
    struct Case {
        const char *expression;
        std::function<void()> call;
    } cases[] = {
        {"csObjectRecordNameOk( name )", [&] { csObjectRecordCreate(str("a b").get(), object.get()); }},
        {"object", [] { csObjectRecordCreate(str("a").get(), nullptr); }},
        {"csObjectRecordNameOk( name )", [&] { csObjectRecordSetName(rec.ptr(), str("").get()); }},
        {"object", [&] { csObjectRecordSetObject(rec.ptr(), nullptr); }},
        {"comment", [&] { csObjectRecordSetComment(rec.ptr(), nullptr); }},
        {"metaData", [&] { csObjectRecordSetMetaData(rec.ptr(), nullptr); }},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace cs_object_record_test
