/* DNS options: defaults and default marks, store and restore, compare, copy on write, misuse. */
#include <gtest/gtest.h>

#include <string>

#include "in/dns/in_dns_options.h"
#include "../in_test_support.h"
#include "support/pb_test_support.h"

namespace in_dns_options_test {

namespace {

using intest::json;
using intest::storeFromJson;

// The second argument of the store function decides whether values still marked as default are
// written. A fresh object therefore gives an empty store with PB_FALSE and all seven values with
// PB_TRUE.
TEST(InDnsOptionsTest, StoreForms)
{
    auto options = pb::adopt(inDnsOptionsCreate());
    EXPECT_EQ(json(pb::adopt(inDnsOptionsStore(options.get(), PB_FALSE)).get()), "{}");
    // The whole text is compared, so key order, number form and boolean form are checked as well.
    // A changed default or a new option must be entered here.
    EXPECT_EQ(json(pb::adopt(inDnsOptionsStore(options.get(), PB_TRUE)).get()),
              "{\"cacheTimeout\":60000,\"disableQueryAddresses\":false,\"disableQueryDomainNames\":false,"
              "\"disableQuerySrv\":false,\"maxBlockDuration\":60000,\"negativeCacheTimeout\":3000,"
              "\"tweakWindowsBypassCache\":false}");
    // An explicit default is written: its mark is cleared.
    inDnsOptionsSetCacheTimeout(options.ptr(), 60000);
    EXPECT_EQ(json(pb::adopt(inDnsOptionsStore(options.get(), PB_FALSE)).get()), "{\"cacheTimeout\":60000}");
}

TEST(InDnsOptionsTest, RestoreTable)
{
    // The first column goes in, the last is what a store without defaults gives back. Refused
    // values such as -1 or "many" leave 3000 and its mark in place, while 0 is accepted and clears
    // the mark. An explicit "false" equals the default and is still written, because its mark is
    // gone.
    const struct {
        const char *store;
        PB_INT negativeCacheTimeout;
        bool negativeDefault;
        const char *stored;
    } cases[] = {
        {"{\"negativeCacheTimeout\":\"-1\"}", 3000, true, "{}"},
        {"{\"negativeCacheTimeout\":\"0\"}", 0, false, "{\"negativeCacheTimeout\":0}"},
        {"{\"negativeCacheTimeout\":\"many\",\"unknown\":\"1\"}", 3000, true, "{}"},
        {"{\"disableQuerySrv\":\"true\",\"maxBlockDuration\":\"0\"}", 3000, true,
         "{\"disableQuerySrv\":true,\"maxBlockDuration\":0}"},
        {"{\"tweakWindowsBypassCache\":\"false\",\"cacheTimeout\":\"-60000\"}", 3000, true,
         "{\"tweakWindowsBypassCache\":false}"},
    };
    for (const auto &c : cases) {
        auto options = pb::adopt(inDnsOptionsRestore(storeFromJson(c.store).get()));
        EXPECT_EQ(inDnsOptionsNegativeCacheTimeout(options.get()), c.negativeCacheTimeout) << c.store;
        // The mark is checked apart from the value, since 3000 could also have been set
        // explicitly.
        EXPECT_EQ(inDnsOptionsNegativeCacheTimeoutDefault(options.get()), c.negativeDefault) << c.store;
        EXPECT_EQ(json(pb::adopt(inDnsOptionsStore(options.get(), PB_FALSE)).get()), c.stored) << c.store;
    }
}

TEST(InDnsOptionsTest, CompareAndSetters)
{
    auto defaults = pb::adopt(inDnsOptionsCreate());
    EXPECT_TRUE(inDnsOptionsEquals(defaults.get(), pb::adopt(inDnsOptionsCreate()).get()));
    // Both holders share one object here. The setters take the address of the holder's pointer, so
    // that the first change can put a separate copy there.
    auto options = pb::retain(defaults.get());
    // PB_FALSE is already the value, so the mark is the one thing that changes. The comparisons
    // below thus show that marks take part in the order.
    inDnsOptionsSetDisableQuerySrv(options.ptr(), PB_FALSE);
    // The other holder keeps its object; the cleared mark orders first.
    EXPECT_TRUE(inDnsOptionsDisableQuerySrvDefault(defaults.get()));
    EXPECT_EQ(inDnsOptionsCompare(options.get(), defaults.get()), -1);
    EXPECT_EQ(inDnsOptionsCompare(defaults.get(), options.get()), 1);
    // Any non-zero boolean has to read back as 1; 5 goes in to show that it is normalised.
    inDnsOptionsSetDisableQueryAddresses(options.ptr(), 5);
    EXPECT_EQ(inDnsOptionsDisableQueryAddresses(options.get()), 1);
    inDnsOptionsSetDisableQueryDomainNames(options.ptr(), PB_TRUE);
    EXPECT_TRUE(inDnsOptionsDisableQueryDomainNames(options.get()));
    inDnsOptionsSetMaxBlockDuration(options.ptr(), 5);
    inDnsOptionsSetTweakWindowsBypassCache(options.ptr(), PB_TRUE);
    EXPECT_EQ(inDnsOptionsMaxBlockDuration(options.get()), 5);
    EXPECT_TRUE(inDnsOptionsTweakWindowsBypassCache(options.get()));
    inDnsOptionsSetMaxBlockDurationDefault(options.ptr());
    inDnsOptionsSetDisableQueryAddressesDefault(options.ptr());
    inDnsOptionsSetDisableQueryDomainNamesDefault(options.ptr());
    inDnsOptionsSetDisableQuerySrvDefault(options.ptr());
    inDnsOptionsSetTweakWindowsBypassCacheDefault(options.ptr());
    // The two cache timeouts have not been touched so far, so each gets a value of 1 first to give
    // its default setter something to undo.
    inDnsOptionsSetCacheTimeout(options.ptr(), 1);
    inDnsOptionsSetCacheTimeoutDefault(options.ptr());
    inDnsOptionsSetNegativeCacheTimeout(options.ptr(), 1);
    inDnsOptionsSetNegativeCacheTimeoutDefault(options.ptr());
    // Equality needs all seven values and all seven marks restored; one missed mark would make the
    // objects differ.
    EXPECT_TRUE(inDnsOptionsEquals(options.get(), defaults.get()));
    EXPECT_TRUE(inDnsOptionsMaxBlockDurationDefault(options.get()) && inDnsOptionsCacheTimeoutDefault(options.get()));
    EXPECT_EQ(inDnsOptionsCacheTimeout(options.get()), 60000);
}

TEST(InDnsOptionsDeathTest, Preconditions)
{
    // Option objects only, nothing at work: a fork of this program serves the checks.
    const std::string file = "source/in/dns/in_dns_options";
    auto options = pb::adopt(inDnsOptionsCreate());
    // Each death statement runs in a child process, so the parent's options stay unchanged and
    // serve the next check.
    EXPECT_DEATH(inDnsOptionsSetMaxBlockDuration(options.ptr(), -1), pbtest::abortReport(file, "maxBlockDuration >= 0"));
    EXPECT_DEATH(inDnsOptionsSetCacheTimeout(options.ptr(), -1), pbtest::abortReport(file, "cacheTimeout >= 0"));
    EXPECT_DEATH(inDnsOptionsSetNegativeCacheTimeout(options.ptr(), -1),
                 pbtest::abortReport(file, "negativeCacheTimeout >= 0"));
    EXPECT_DEATH(inDnsOptionsRestore(nullptr), pbtest::abortReport(file, "store"));
    // The slot itself is valid and holds null, so the check that fires is the one on the slot's
    // content.
    inDnsOptions *none = nullptr;
    // The editor step is one inline template; its report names whichever file of the batch holds it.
    EXPECT_DEATH(inDnsOptionsSetDisableQuerySrv(&none, PB_TRUE), "Expression: \\*slot\n");
}

}  // namespace

}  // namespace in_dns_options_test
