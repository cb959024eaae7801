/* Stub and wrapped objects: their options, the mode names, and their sort backends, private data
   among them. */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "cs/object/cs_object.h"
#include "cs/object/cs_stub.h"
#include "cs/object/cs_wrapped.h"
#include "cs/sort/cs_sort_backend.h"
#include "cs/sort/cs_sort_table.h"
#include "cs_test_support.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace cs_wrapped_test {
namespace {

using cstest::str;
using Options = pb::Ref<struct csWrappedOptions>;

std::string value(pbStore *s, const char *key) { return cstest::text(pb::adopt(pbStoreValueCstr(s, key, -1)).get()); }

pb::Ref<pbStore> store(std::initializer_list<std::pair<const char *, const char *>> values)
{
    auto s = pb::adopt(pbStoreCreate());
    // Only plain values can be given here; a nested store is set by the caller afterwards. The
    // setter gets the address of s, as it may put another store there.
    for (auto &[key, v] : values) pbStoreSetValueCstr(s.ptr(), key, -1, str(v).get());
    return s;
}

/* A configuration with a private key and a public one. */
pb::Ref<pbStore> secretConfig() { return store({{"privateKey", "k"}, {"port", "5060"}}); }

/* The IN_STACK sort normalises by dropping "privateKey" when private data is not asked for. */
pbStore *dropPrivate(pbObj *, pbStore *config, PB_BOOL, PB_BOOL includePrivateData)
{
    // Works on a store of its own, so config, which the caller still holds, is left as it was. The
    // result is handed over to the caller, also when nothing is dropped.
    pbStore *out = pbStoreCreateFrom(config);
    if (!includePrivateData) pbStoreDelCstr(&out, "privateKey", -1);
    return out;
}

TEST(WrappedTest, ModesAndOptions)
{
    struct {
        const char *text;
        PB_INT mode;
    } modes[] = {{"CS_WRAPPED_MODE_FALLBACK", 0}, {" CS_WRAPPED_MODE_DISABLED ", 1}, {"2", 2},
                 {"CS_WRAPPED_MODE_OTHER", -1}, {"3", -1}, {"cs_wrapped_mode_disabled", -1}};
    // Blanks around the name are ignored, and a number is accepted as text, but only from 0 to 2:
    // "2" gives 2 and "3" gives -1. Case matters, and an unknown text gives -1 rather than an
    // abort.
    for (auto &m : modes) EXPECT_EQ(csWrappedModeFromString(str(m.text).get()), m.mode) << m.text;
    EXPECT_EQ(cstest::text(pb::adopt(csWrappedModeToString(CS_WRAPPED_MODE_DISABLED_HERE)).get()),
              "CS_WRAPPED_MODE_DISABLED_HERE");

    Options o = pb::adopt(csWrappedOptionsCreate());
    auto shared = pb::retain(o.get());
    // shared and o are one object until this call, which puts a copy into shared; o keeps the
    // defaults, no sort name and mode FALLBACK.
    csWrappedOptionsSetSortName(shared.ptr(), str("IN_STACK").get());
    csWrappedOptionsSetMode(shared.ptr(), CS_WRAPPED_MODE_DISABLED);
    EXPECT_NE(shared.get(), o.get());
    EXPECT_FALSE(csWrappedOptionsHasSortName(o.get()));
    EXPECT_EQ(csWrappedOptionsMode(o.get()), CS_WRAPPED_MODE_FALLBACK);
    csWrappedOptionsDelSortName(shared.ptr());
    EXPECT_FALSE(csWrappedOptionsHasSortName(shared.get()));

    auto wrapped = pb::adopt(csWrappedCreate(o.get()));
    // A wrapped object is changed in place, through the pointer and not its address, so its other
    // holders see the new options too. The options themselves aren't copied: the getter gives back
    // the same object.
    csWrappedSetOptions(wrapped.get(), shared.get());
    EXPECT_EQ(pb::adopt(csWrappedOptions(wrapped.get())).get(), shared.get());
}

TEST(WrappedTest, RestoreNeverFails)
{
    auto config = secretConfig();
    auto withConfig = store({{"sort", "IN_STACK"}, {"mode", "2"}});
    pbStoreSetStoreCstr(withConfig.ptr(), "config", -1, config.get());
    struct Case {
        const char *what;
        pb::Ref<pbStore> in;
        const char *sort;  // null: none
        PB_INT mode;
        bool config;
    } cases[] = {
        {"empty", store({}), nullptr, CS_WRAPPED_MODE_FALLBACK, false},
        {"mode as number", pb::retain(withConfig.get()), "IN_STACK", CS_WRAPPED_MODE_DISABLED_HERE, true},
        {"unknown mode", store({{"mode", "SLEEPING"}}), nullptr, CS_WRAPPED_MODE_FALLBACK, false},
        {"camel-case sort", store({{"sort", "inStack"}, {"mode", "CS_WRAPPED_MODE_DISABLED"}}), nullptr,
         CS_WRAPPED_MODE_DISABLED, false},
        {"config as value", store({{"sort", "CS___X"}, {"config", "text"}}), "CS___X", CS_WRAPPED_MODE_FALLBACK, false},
    };
    for (const Case &c : cases) {
        // Each member is restored on its own, and a bad one falls back to its default: inStack
        // isn't an upper-case name and is dropped, yet the mode DISABLED beside it is kept. A
        // config that is text counts as an empty one.
        Options o = pb::adopt(csWrappedOptionsRestore(c.in.get()));
        auto sort = pb::adopt(csWrappedOptionsSortName(o.get()));
        EXPECT_EQ(sort ? cstest::text(sort.get()) : "-", c.sort ? c.sort : "-") << c.what;
        EXPECT_EQ(csWrappedOptionsMode(o.get()), c.mode) << c.what;
        auto cfg = pb::adopt(csWrappedOptionsConfig(o.get()));
        EXPECT_EQ(pbStoreEquals(cfg.get(), config.get()), c.config) << c.what;
        if (!c.config) EXPECT_EQ(pbStoreLength(cfg.get()), 0) << c.what;
        // Store, restore, store: the same store.
        auto once = pb::adopt(csWrappedOptionsStore(o.get()));
        // A bad member is already gone from the first store, so restoring that store has nothing
        // more to correct. The comparison is with once, not with the input, which may hold text
        // that isn't written back.
        auto twice = pb::adopt(csWrappedOptionsStore(Options(pb::adopt(csWrappedOptionsRestore(once.get()))).get()));
        EXPECT_TRUE(pbStoreEquals(once.get(), twice.get())) << c.what;
        EXPECT_EQ(pbStoreHasValueCstr(once.get(), "sort", -1), c.sort != nullptr) << c.what;
    }
    // Normalising an empty wrapped configuration: the mode's name, an empty config, no sort.
    auto normalized = pb::adopt(csSortNormalizeConfig(csWrappedSort(), store({}).get(), 0, 1));
    EXPECT_EQ(value(normalized.get(), "mode"), "CS_WRAPPED_MODE_FALLBACK");
    EXPECT_EQ(pbStoreLength(pb::adopt(pbStoreStoreCstr(normalized.get(), "config", -1)).get()), 0);
    EXPECT_FALSE(pbStoreHasValueCstr(normalized.get(), "sort", -1));
}

TEST(WrappedTest, StubKeepsItsStoreVerbatim)
{
    auto unknown = store({{"whatever", "1"}, {"type", "CS_STUB_CONTAINER_TYPE_DISABLED_OBJECT"}});
    auto stub = pb::adopt(csObjectTryCreateBySort(csStubSort(), unknown.get(), nullptr));
    ASSERT_TRUE(stub);
    EXPECT_TRUE(pbStoreEquals(pb::adopt(csObjectConfig(stub.get(), 0, 1)).get(), unknown.get()));
    // Creation without a config is allowed and reads as an empty store.
    auto bare = pb::adopt(csObjectTryCreateBySort(csStubSort(), nullptr, nullptr));
    EXPECT_EQ(pbStoreLength(pb::adopt(csObjectConfig(bare.get(), 1, 1)).get()), 0);
    csObjectSetConfig(bare.get(), unknown.get());
    // The stub keeps the very store it was given, so the pointers are equal; csObjectConfig is
    // only held to equal content.
    EXPECT_EQ(pb::adopt(csStubConfig(csStubFrom(bare.get()))).get(), unknown.get());
    EXPECT_TRUE(pbStoreEquals(pb::adopt(csSortNormalizeConfig(csStubSort(), unknown.get(), 0, 1)).get(),
                              unknown.get()));
}

/* Without private data neither keeps the wrapped sort's private keys; with it, everything stays. */
TEST(WrappedTest, PrivateDataOnlyWhenAskedFor)
{
    auto secret = secretConfig();
    Options o = pb::adopt(csWrappedOptionsCreate());
    csWrappedOptionsSetSortName(o.ptr(), str("IN_STACK").get());
    csWrappedOptionsSetMode(o.ptr(), CS_WRAPPED_MODE_DISABLED);
    csWrappedOptionsSetConfig(o.ptr(), secret.get());
    auto wrapped = pb::adopt(csWrappedObj(csWrappedCreate(o.get())));
    // What a save must give in full, private key included; it is also the input of the normalising
    // calls.
    auto wrappedStore = pb::adopt(csWrappedOptionsStore(o.get()));
    auto stub = pb::adopt(csStubObj(csStubCreateWithConfig(secret.get())));

    auto innerOf = [](pbStore *s) { return pb::adopt(pbStoreStoreCstr(s, "config", -1)); };
    // Without a backend for IN_STACK nothing can say which of its keys are private, so the whole
    // inner config is left out. With dropPrivate registered only privateKey goes and port stays.
    for (bool registered : {false, true}) {
        // Declared outside the inner loop, so that the registration lasts for both values of full
        // and ends with this round.
        pb::Ref<csSortBackend> backend;
        if (registered)
            backend = pb::adopt(csSortBackendCreate(cstest::stackSort(), nullptr, nullptr, nullptr, dropPrivate,
                                                    nullptr, nullptr, nullptr));
        for (PB_BOOL full : {0, 1}) {
            SCOPED_TRACE(std::to_string(registered) + std::to_string(full));
            auto asConfig = pb::adopt(csObjectConfig(wrapped.get(), full, 0));
            auto asNormal = pb::adopt(csSortNormalizeConfig(csWrappedSort(), wrappedStore.get(), full, 0));
            // The object and the normalised store must agree. Asking for the full config doesn't
            // bring private data back, and sort and mode are shown in each case.
            for (pbStore *s : {asConfig.get(), asNormal.get()}) {
                EXPECT_EQ(value(s, "sort"), "IN_STACK");
                EXPECT_EQ(value(s, "mode"), "CS_WRAPPED_MODE_DISABLED");
                auto inner = innerOf(s);
                EXPECT_FALSE(pbStoreHasValueCstr(inner.get(), "privateKey", -1));
                EXPECT_EQ(pbStoreHasValueCstr(inner.get(), "port", -1), registered);
            }
            // A stub gives out nothing here, not even port, whether IN_STACK has a backend or not:
            // it doesn't tell private keys from public ones in the store it holds.
            EXPECT_EQ(pbStoreLength(pb::adopt(csObjectConfig(stub.get(), full, 0)).get()), 0);
            EXPECT_EQ(pbStoreLength(pb::adopt(csSortNormalizeConfig(csStubSort(), secret.get(), full, 0)).get()), 0);
            // Saves keep everything.
            EXPECT_TRUE(pbStoreEquals(pb::adopt(csObjectConfig(wrapped.get(), full, 1)).get(), wrappedStore.get()));
            EXPECT_TRUE(pbStoreEquals(pb::adopt(csObjectConfig(stub.get(), full, 1)).get(), secret.get()));
        }
    }
}

TEST(WrappedDeathTest, MisuseAborts)
{
    // Argument checks, each before a lock: a fork of this program serves them.
    const std::string opts = "source/cs/object/cs_wrapped_options", wrapped = "source/cs/object/cs_wrapped",
                      stub = "source/cs/object/cs_stub";
    Options o = pb::adopt(csWrappedOptionsCreate());
    // The cases capture o and w by reference but use them in a child process, so no case changes
    // them for the next.
    auto w = pb::adopt(csWrappedObj(csWrappedCreate(o.get())));
    struct Case {
        std::string file, expression;
        std::function<void()> call;
    } cases[] = {
        {wrapped, "options", [] { csWrappedCreate(nullptr); }},
        {wrapped, "options", [&] { csWrappedSetOptions(csWrappedFrom(w.get()), nullptr); }},
        {opts, "CS_WRAPPED_MODE_OK( mode )", [&] { csWrappedOptionsSetMode(o.ptr(), 3); }},
        {opts, "CS_WRAPPED_MODE_OK( mode )", [] { csWrappedModeToString(-1); }},
        {opts, "pbs", [] { csWrappedModeFromString(nullptr); }},
        {opts, "pbNameUpperCaseOk( sortName, PB_TRUE )",
         [&] { csWrappedOptionsSetSortName(o.ptr(), str("inStack").get()); }},
        {opts, "config", [&] { csWrappedOptionsSetConfig(o.ptr(), nullptr); }},
        {opts, "store", [] { csWrappedOptionsRestore(nullptr); }},
        {stub, "config", [] { csStubSetConfig(pb::adopt(csStubCreate()).get(), nullptr); }},
        {"source/cs/sort/cs_sort_table", "config", [] { csSortNormalizeConfig(csWrappedSort(), nullptr, 0, 0); }},
    };
    // The modes 3 and -1 lie just outside the valid range of 0 to 2. The expression has to match
    // the text of the check in the source, blanks included.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace
}  // namespace cs_wrapped_test
