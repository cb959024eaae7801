/* Filter entries, their flag set, and filter options: store forms, restores that leave out what
   does not parse, and the aborts of the setters. */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../in_test_support.h"
#include "in/filter/in_filter_options.h"
#include "support/pb_test_support.h"

namespace in_filter_options_test {
namespace {

using intest::str;

// Builds options the way a configuration does, from JSON text through a store. The caller gets a
// reference it owns, which is released when the returned Ref goes out of scope.
pb::Ref<struct inFilterOptions> restored(const std::string &json)
{
    auto store = intest::storeFromJson(json);
    // This check doesn't end the helper: after bad JSON the restore below still runs, with a null
    // store.
    EXPECT_TRUE(store) << json;
    return pb::adopt(inFilterOptionsRestore(store.get()));
}

// With full false, the text holds the entries plus the values that were set explicitly; with full
// true, unset values appear too, as their defaults. Comparisons are on exact text, so key order
// and spacing count.
std::string stored(struct inFilterOptions *options, bool full)
{
    return intest::json(pb::adopt(inFilterOptionsStore(options, full)).get());
}

TEST(FilterEntryTest, RestoreTable)
{
    struct Case {
        const char *entry;      // one entry's JSON
        const char *storedBack;  // "" when it does not restore
    };
    // A bad optional part costs only itself: the unknown flag name, the -5 matching bits, the
    // version "7" and the prefix with an empty label vanish while the rest of the entry survives.
    // The host is different: missing, empty or malformed, it makes the whole entry fail. Numbers
    // given as text come back as numbers, so "24" is stored as 24.
    const std::vector<Case> cases = {
        {R"({"host":"example.test"})", R"({"dnsSrvPrefixes":[],"flags":"","host":"example.test"})"},
        {R"({"host":"192.0.2.1","flags":"IN_FILTER_ENTRY_FLAG_ADDRESS|BOGUS","addressMatchingBits":"24"})",
         R"({"addressMatchingBits":24,"dnsSrvPrefixes":[],"flags":"IN_FILTER_ENTRY_FLAG_ADDRESS","host":"192.0.2.1"})"},
        {R"({"host":"2001:db8::1","addressVersion":"IN_ADDRESS_VERSION_6","addressMatchingBits":"-5"})",
         R"({"addressVersion":"IN_ADDRESS_VERSION_6","dnsSrvPrefixes":[],"flags":"","host":"2001:db8::1"})"},
        {R"({"host":"a.test","addressVersion":"7","flags":"IN_FILTER_ENTRY_FLAG_DNS_QUERY_SRV",)"
         R"("dnsSrvPrefixes":["_sip._udp","bad..prefix","_sips._tcp"]})",
         R"({"dnsSrvPrefixes":["_sip._udp","_sips._tcp"],"flags":"IN_FILTER_ENTRY_FLAG_DNS_QUERY_SRV","host":"a.test"})"},
        {R"({"flags":"IN_FILTER_ENTRY_FLAG_ADDRESS"})", ""},
        {R"({"host":""})", ""},
        {R"({"host":"a..test"})", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        auto entry = pb::adopt(inFilterEntryTryRestore(intest::storeFromJson(c.entry).get()));
        // A failed restore yields null, which is mapped to "" so that one comparison serves both
        // outcomes.
        EXPECT_EQ(entry ? intest::json(pb::adopt(inFilterEntryStore(entry.get())).get()) : "", c.storedBack);
    }
}

TEST(FilterEntryTest, FlagsAndCopyOnWrite)
{
    // Only the three lowest bits are known flags, so 0xff is cut to 1 + 2 + 4 = 7.
    EXPECT_EQ(inFilterEntryFlagsNormalize(0xff), 7);
    EXPECT_EQ(intest::text(inFilterEntryFlagsToString(0)), "");
    EXPECT_EQ(inFilterEntryFlagsFromString(str("IN_FILTER_ENTRY_FLAG_ADDRESS|IN_FILTER_ENTRY_FLAG_DNS_QUERY_SRV").get()), 5);
    auto entry = pb::adopt(inFilterEntryCreate(str("a.test").get()));
    // Both references name one object here. The setters take the address of the reference, so they
    // can put a changed copy in shared and leave entry as it was.
    auto shared = pb::retain(entry.get());
    // 0x1f is 31; the setter drops the unknown bits 8 and 16, which leaves the 7 expected below.
    inFilterEntrySetFlags(shared.ptr(), 0x1f);
    inFilterEntryAppendDnsSrvPrefix(shared.ptr(), str("_sip._udp").get());
    inFilterEntryPrependDnsSrvPrefix(shared.ptr(), str("_a._tcp").get());
    EXPECT_EQ(inFilterEntryFlags(shared.get()), 7);
    EXPECT_EQ(inFilterEntryFlags(entry.get()), 0);
    EXPECT_EQ(inFilterEntryDnsSrvPrefixesLength(entry.get()), 0);
    EXPECT_EQ(intest::text(inFilterEntryDnsSrvPrefixAt(shared.get(), 0)), "_a._tcp");
    EXPECT_FALSE(inFilterEntryHasAddressMatchingBits(shared.get()));
    inFilterEntrySetAddressMatchingBits(shared.ptr(), 200);  // no upper bound here
    EXPECT_EQ(inFilterEntryAddressMatchingBits(shared.get()), 200);
}

TEST(FilterOptionsTest, StoreAndRestoreTable)
{
    struct Case {
        const char *json;
        const char *brief;  // full false
    };
    // Entries without a usable host are skipped and their neighbours keep their order. An interval
    // of "0" or "-3" and the truth value "maybe" are dropped, so those settings stay at their
    // defaults and are absent from the brief form.
    const std::vector<Case> cases = {
        {"{}", R"({"entries":[]})"},
        {R"({"entries":[{"host":"a.test"},{"host":""},{"nohost":1},{"host":"192.0.2.1"}],"stackName":"st",)"
         R"("rebuildInterval":"0","stackAddressPermitted":"false"})",
         R"({"entries":[{"dnsSrvPrefixes":[],"flags":"","host":"a.test"},)"
         R"({"dnsSrvPrefixes":[],"flags":"","host":"192.0.2.1"}],"stackAddressPermitted":false,"stackName":"st"})"},
        {R"({"rebuildInterval":"-3","stackAddressPermitted":"maybe"})", R"({"entries":[]})"},
        {R"({"rebuildInterval":"5000"})", R"({"entries":[],"rebuildInterval":5000})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        auto options = restored(c.json);
        EXPECT_EQ(stored(options.get(), false), c.brief);
        // The round trip goes through the full form, which writes defaults out as values. Full
        // forms are compared afterwards, so it doesn't matter whether a value was set or
        // defaulted.
        auto again = pb::adopt(inFilterOptionsRestore(pb::adopt(inFilterOptionsStore(options.get(), PB_TRUE)).get()));
        EXPECT_EQ(stored(again.get(), true), stored(options.get(), true));
    }
    auto defaults = pb::adopt(inFilterOptionsCreate());
    EXPECT_EQ(stored(defaults.get(), true), R"({"entries":[],"rebuildInterval":600000,"stackAddressPermitted":true})");
    // Setting a value equal to its default still counts as setting it: the brief form now shows
    // it, while the untouched interval stays out.
    inFilterOptionsSetStackAddressPermitted(defaults.ptr(), PB_TRUE);
    EXPECT_FALSE(inFilterOptionsStackAddressPermittedDefault(defaults.get()));
    EXPECT_EQ(stored(defaults.get(), false), R"({"entries":[],"stackAddressPermitted":true})");
}

TEST(FilterDeathTest, SettersAbortOnWhatRestoresSkip)
{
    // Option objects only, nothing at work: a fork of this program serves the checks.
    auto entry = pb::adopt(inFilterEntryCreate(str("a.test").get()));
    auto options = pb::adopt(inFilterOptionsCreate());
    // The empty pattern matches any output, so these checks require only that the call dies. Each
    // call runs in a child process, which leaves entry and options unchanged for the next check.
    EXPECT_DEATH(inFilterEntryCreate(str("").get()), "");
    EXPECT_DEATH(inFilterEntryCreate(str("a..test").get()), "");
    EXPECT_DEATH(inFilterEntryAppendDnsSrvPrefix(entry.ptr(), str("bad..prefix").get()), "");
    EXPECT_DEATH(inFilterEntrySetAddressMatchingBits(entry.ptr(), -5), "");
    EXPECT_DEATH(inFilterEntrySetAddressVersion(entry.ptr(), 2), "");
    // Zero is the nearest value outside the permitted range; a restore given "0" just keeps the
    // default.
    EXPECT_DEATH(inFilterOptionsSetRebuildInterval(options.ptr(), 0), "");
    EXPECT_DEATH(inFilterOptionsAppendEntry(options.ptr(), nullptr), "");
    EXPECT_DEATH(inFilterOptionsSetStackName(options.ptr(), str("").get()), "");
}

}  // namespace
}  // namespace in_filter_options_test
