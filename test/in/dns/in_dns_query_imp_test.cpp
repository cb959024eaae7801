/* The three query imps: the one transition to ended (the first end wins), the result read back,
   the signals, the trace properties and the aborts on misuse, as one table over the kinds. */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../in_test_support.h"
#include "../../tr/support/tr_recording_backend.h"
#include "in/dns/in_dns_query_addresses_imp_private.h"
#include "in/dns/in_dns_query_domain_names_imp_private.h"
#include "in/dns/in_dns_query_srv_imp_private.h"
#include "pb/base/pb_signalable.h"
#include "support/pb_test_support.h"
#include "tr/tr_stream.h"

namespace in_dns_query_imp_test {
namespace {

using intest::str;

// Takes over one reference to each item. The vector holds its own after the append, so the one
// passed in is released here; a caller must hand in owned references, not borrowed ones.
pb::Ref<pbVector> vectorOf(std::initializer_list<pbObj *> adoptedItems)
{
    auto vec = pb::adopt(pbVectorCreate());
    for (pbObj *item : adoptedItems) {
        pbVectorAppendObj(vec.ptr(), item);
        pbObjRelease(item);
    }
    return vec;
}

/* One kind seen through plain functions of pbObj, so that one table serves the three. */
struct Kind {
    const char *name;
    // Path of the source file without its ending, as the abort reports are matched against it.
    const char *file;
    // Name of the trace property that shows what was asked for.
    const char *keyProperty;
    // Name of the trace property that shows the items found.
    const char *resultProperty;
    // Text of the failed check as the abort report prints it, including the spaces inside the
    // brackets.
    const char *vectorCheck;
    // Returns an owned reference. The anchor may be null, the options may not.
    std::function<pbObj *(inDnsOptions *, trAnchor *)> create;  // a valid key
    // Builds a new vector on each call, owned by the caller. The tests rely on this when they tell
    // two equal results apart by their address.
    std::function<pbVector *()> results;                        // two items of the kind
    std::function<pbVector *()> wrongResults;                   // an item of another sort
    // The entries from here on are plain function pointers, so the lambdas that fill them must not
    // capture anything.
    PB_BOOL (*end)(pbObj *);
    PB_BOOL (*error)(pbObj *);
    void (*endSet)(pbObj *, pbVector *);
    void (*errorSet)(pbObj *);
    // Gives an owned reference, or null while the query is pending and after an error. An empty
    // result is a vector without items, not null.
    pbVector *(*vector)(pbObj *);
    PB_INT (*length)(pbObj *);
    // Gives an owned reference; an index outside the result aborts.
    pbObj *(*at)(pbObj *, PB_INT);
    void (*endAdd)(pbObj *, pbSignalable *);
    void (*errorAdd)(pbObj *, pbSignalable *);
    // Also accepts a signalable that was never added.
    void (*errorDel)(pbObj *, pbSignalable *);
};

// Returns an owned reference. Only the priority varies, which is enough to tell two items apart.
pbObj *srvItem(PB_INT priority)
{
    return inDnsDataInSrvObj(inDnsDataInSrvCreate(priority, 1, 5060, str("a.example.test").get()));
}

const std::vector<Kind> &kinds()
{
    // Built at the first call and kept to the end of the program, so references and pointers to
    // its entries stay valid, as the one kept in seen requires.
    static const std::vector<Kind> table = {
        {"addresses", "source/in/dns/in_dns_query_addresses_imp", "inDnsDomainName", "inDnsAddresses",
         "pbVectorContainsOnly( addressesVector, inAddressSort() )",
         [](inDnsOptions *o, trAnchor *a) {
             // The key is a temporary that is released when the lambda returns, so the imp can't
             // rely on the caller to keep it. The cast to pbObj is undone by the From function in
             // the entries below.
             return (pbObj *)in___DnsQueryAddressesImpCreate(o, str("www.example.test").get(), a);
         },
         [] {
             // Each address gives up its reference to vectorOf, and the finished vector gives up
             // its own to the caller. One IPv4 and one IPv6 address are used.
             return vectorOf({inAddressObj(intest::address("192.0.2.1").release()),
                              inAddressObj(intest::address("2001:db8::1").release())})
                 .release();
         },
         [] { return vectorOf({pbStringObj(pbStringCreateFromCstr("192.0.2.1", -1))}).release(); },
         [](pbObj *i) { return in___DnsQueryAddressesImpEnd(in___DnsQueryAddressesImpFrom(i)); },
         [](pbObj *i) { return in___DnsQueryAddressesImpError(in___DnsQueryAddressesImpFrom(i)); },
         [](pbObj *i, pbVector *v) { in___DnsQueryAddressesImpEndSet(in___DnsQueryAddressesImpFrom(i), v); },
         [](pbObj *i) { in___DnsQueryAddressesImpErrorSet(in___DnsQueryAddressesImpFrom(i)); },
         [](pbObj *i) { return in___DnsQueryAddressesImpAddressesVector(in___DnsQueryAddressesImpFrom(i)); },
         [](pbObj *i) { return in___DnsQueryAddressesImpAddressesLength(in___DnsQueryAddressesImpFrom(i)); },
         [](pbObj *i, PB_INT x) {
             return inAddressObj(in___DnsQueryAddressesImpAddressAt(in___DnsQueryAddressesImpFrom(i), x));
         },
         [](pbObj *i, pbSignalable *s) {
             in___DnsQueryAddressesImpEndAddSignalable(in___DnsQueryAddressesImpFrom(i), s);
         },
         [](pbObj *i, pbSignalable *s) {
             in___DnsQueryAddressesImpErrorAddSignalable(in___DnsQueryAddressesImpFrom(i), s);
         },
         [](pbObj *i, pbSignalable *s) {
             in___DnsQueryAddressesImpErrorDelSignalable(in___DnsQueryAddressesImpFrom(i), s);
         }},
        {"domain names", "source/in/dns/in_dns_query_domain_names_imp", "inDnsAddress", "inDnsDomainNames",
         "pbVectorContainsOnly( domainNamesVector, pbStringSort() )",
         [](inDnsOptions *o, trAnchor *a) {
             // The key of this kind is an address and the results are names, the reverse of the
             // kind above.
             return (pbObj *)in___DnsQueryDomainNamesImpCreate(o, intest::address("192.0.2.1").get(), a);
         },
         [] {
             // The created strings are already owned references, so they go to vectorOf as they
             // are.
             return vectorOf({pbStringObj(pbStringCreateFromCstr("a.example.test", -1)),
                              pbStringObj(pbStringCreateFromCstr("b.example.test", -1))})
                 .release();
         },
         [] { return vectorOf({inAddressObj(intest::address("192.0.2.1").release())}).release(); },
         [](pbObj *i) { return in___DnsQueryDomainNamesImpEnd(in___DnsQueryDomainNamesImpFrom(i)); },
         [](pbObj *i) { return in___DnsQueryDomainNamesImpError(in___DnsQueryDomainNamesImpFrom(i)); },
         [](pbObj *i, pbVector *v) { in___DnsQueryDomainNamesImpEndSet(in___DnsQueryDomainNamesImpFrom(i), v); },
         [](pbObj *i) { in___DnsQueryDomainNamesImpErrorSet(in___DnsQueryDomainNamesImpFrom(i)); },
         [](pbObj *i) { return in___DnsQueryDomainNamesImpDomainNamesVector(in___DnsQueryDomainNamesImpFrom(i)); },
         [](pbObj *i) { return in___DnsQueryDomainNamesImpDomainNamesLength(in___DnsQueryDomainNamesImpFrom(i)); },
         [](pbObj *i, PB_INT x) {
             return pbStringObj(in___DnsQueryDomainNamesImpDomainNameAt(in___DnsQueryDomainNamesImpFrom(i), x));
         },
         [](pbObj *i, pbSignalable *s) {
             in___DnsQueryDomainNamesImpEndAddSignalable(in___DnsQueryDomainNamesImpFrom(i), s);
         },
         [](pbObj *i, pbSignalable *s) {
             in___DnsQueryDomainNamesImpErrorAddSignalable(in___DnsQueryDomainNamesImpFrom(i), s);
         },
         [](pbObj *i, pbSignalable *s) {
             in___DnsQueryDomainNamesImpErrorDelSignalable(in___DnsQueryDomainNamesImpFrom(i), s);
         }},
        {"srv", "source/in/dns/in_dns_query_srv_imp", "inDnsService", "inDnsSrvs",
         "pbVectorContainsOnly( dataInSrvsVector, inDnsDataInSrvSort() )",
         [](inDnsOptions *o, trAnchor *a) {
             // A service name with leading underscores has to pass the same domain name check that
             // the misuse test expects to fail for other texts.
             return (pbObj *)in___DnsQuerySrvImpCreate(o, str("_sip._udp.example.test").get(), a);
         },
         [] {
             return vectorOf({srvItem(10), srvItem(20)}).release();
         },
         [] {
             // The first item is right and the second wrong, so a check that looked at the first
             // item alone would not abort.
             return vectorOf({srvItem(10), inAddressObj(intest::address("192.0.2.1").release())}).release();
         },
         [](pbObj *i) { return in___DnsQuerySrvImpEnd(in___DnsQuerySrvImpFrom(i)); },
         [](pbObj *i) { return in___DnsQuerySrvImpError(in___DnsQuerySrvImpFrom(i)); },
         [](pbObj *i, pbVector *v) { in___DnsQuerySrvImpEndSet(in___DnsQuerySrvImpFrom(i), v); },
         [](pbObj *i) { in___DnsQuerySrvImpErrorSet(in___DnsQuerySrvImpFrom(i)); },
         [](pbObj *i) { return in___DnsQuerySrvImpDataInSrvsVector(in___DnsQuerySrvImpFrom(i)); },
         [](pbObj *i) { return in___DnsQuerySrvImpDataInSrvsLength(in___DnsQuerySrvImpFrom(i)); },
         [](pbObj *i, PB_INT x) {
             return inDnsDataInSrvObj(in___DnsQuerySrvImpDataInSrvAt(in___DnsQuerySrvImpFrom(i), x));
         },
         [](pbObj *i, pbSignalable *s) { in___DnsQuerySrvImpEndAddSignalable(in___DnsQuerySrvImpFrom(i), s); },
         [](pbObj *i, pbSignalable *s) { in___DnsQuerySrvImpErrorAddSignalable(in___DnsQuerySrvImpFrom(i), s); },
         [](pbObj *i, pbSignalable *s) { in___DnsQuerySrvImpErrorDelSignalable(in___DnsQuerySrvImpFrom(i), s); }},
    };
    return table;
}

// Adopts the new imp, so each test releases it when its scope ends. The options are a temporary
// and are gone by then.
pb::Ref<pbObj> create(const Kind &kind, trAnchor *anchor = nullptr)
{
    return pb::adopt(kind.create(pb::adopt(inDnsOptionsCreate()).get(), anchor));
}

/* A signal asserted by the signalable a kind's Add function registers. */
struct Watch {
    // Must stay above signalable: members are initialised in the order they are declared, and the
    // next one uses this signal.
    pb::Ref<pbSignal> fired = pb::adopt(pbSignalCreate());
    pb::Ref<pbSignalable> signalable = pb::adopt(pbSignalableCreateWithSignal(fired.get()));
};

bool hasLine(const std::vector<std::string> &lines, const std::string &needle)
{
    for (const std::string &line : lines)
        if (line.find(needle) != std::string::npos) return true;
    return false;
}

// Follows one imp through its whole life: pending, ended with a result, then unaffected by a later
// error and a later result.
TEST(DnsQueryImpTest, PendingUntilEndSetThenTheFirstEndWins)
{
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        auto imp = create(kind);
        // Two separate signals show which of the two events fired, as a result must assert the end
        // signal but not the error signal.
        Watch end, error;
        kind.endAdd(imp.get(), end.signalable.get());
        kind.errorAdd(imp.get(), error.signalable.get());
        EXPECT_FALSE(kind.end(imp.get()));
        EXPECT_FALSE(kind.error(imp.get()));
        EXPECT_EQ(kind.vector(imp.get()), nullptr);
        EXPECT_EQ(kind.length(imp.get()), 0);

        auto results = pb::adopt(kind.results());
        kind.endSet(imp.get(), results.get());
        EXPECT_TRUE(kind.end(imp.get()));
        EXPECT_FALSE(kind.error(imp.get()));
        EXPECT_TRUE(pbSignalAsserted(end.fired.get()));
        EXPECT_FALSE(pbSignalAsserted(error.fired.get()));
        auto kept = pb::adopt(kind.vector(imp.get()));
        EXPECT_EQ(kept.get(), results.get()) << "the vector given is kept, not a copy";
        ASSERT_EQ(kind.length(imp.get()), 2);
        for (PB_INT i = 0; i < 2; i++) {
            auto item = pb::adopt(kind.at(imp.get(), i));
            // Both calls return owned references, so both are adopted.
            auto expected = pb::adopt(pbVectorObjAt(results.get(), i));
            EXPECT_TRUE(pbObjEquals(item.get(), expected.get()));
        }

        // Later ends change nothing.
        kind.errorSet(imp.get());
        // Equal to the first result in content but another object, so the address comparison below
        // would show if it had replaced the first.
        auto other = pb::adopt(kind.results());
        kind.endSet(imp.get(), other.get());
        EXPECT_FALSE(kind.error(imp.get()));
        EXPECT_EQ(pb::adopt(kind.vector(imp.get())).get(), results.get());
        // A signalable added after the end fires at once; one on the error signal never does.
        Watch late, lateError;
        kind.endAdd(imp.get(), late.signalable.get());
        kind.errorAdd(imp.get(), lateError.signalable.get());
        EXPECT_TRUE(pbSignalAsserted(late.fired.get()));
        EXPECT_FALSE(pbSignalAsserted(lateError.fired.get()));
    }
}

TEST(DnsQueryImpTest, ErrorSetEndsWithoutResultAndEndSetAfterItChangesNothing)
{
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        auto imp = create(kind);
        Watch end, error;
        kind.endAdd(imp.get(), end.signalable.get());
        kind.errorAdd(imp.get(), error.signalable.get());
        kind.errorSet(imp.get());
        // An error is an end as well: it asserts both signals, whereas a result asserts the end
        // signal alone.
        EXPECT_TRUE(kind.end(imp.get()));
        EXPECT_TRUE(kind.error(imp.get()));
        EXPECT_TRUE(pbSignalAsserted(end.fired.get()));
        EXPECT_TRUE(pbSignalAsserted(error.fired.get()));

        // The result comes too late here, so it must leave neither a vector nor a length behind.
        kind.endSet(imp.get(), pb::adopt(kind.results()).get());
        kind.errorSet(imp.get());
        EXPECT_TRUE(kind.error(imp.get()));
        EXPECT_EQ(kind.vector(imp.get()), nullptr);
        EXPECT_EQ(kind.length(imp.get()), 0);
    }
    // The error signal of an imp that no one watched before its error fires at once too; one
    // removed before the error (or never added) does not fire.
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        auto imp = create(kind);
        Watch removed, neverAdded;
        kind.errorDel(imp.get(), neverAdded.signalable.get());
        kind.errorAdd(imp.get(), removed.signalable.get());
        kind.errorDel(imp.get(), removed.signalable.get());
        kind.errorSet(imp.get());
        EXPECT_FALSE(pbSignalAsserted(removed.fired.get()));
        EXPECT_FALSE(pbSignalAsserted(neverAdded.fired.get()));
        Watch late;
        // Shows that the removal above took away only that signalable and did not stop the error
        // signal itself.
        kind.errorAdd(imp.get(), late.signalable.get());
        EXPECT_TRUE(pbSignalAsserted(late.fired.get()));
    }
}

/* What a function registered on the end signal saw; it runs in the ending thread, inside the end. */
struct Seen {
    // Shared with onEnd through a global, because the function is registered without an object of
    // its own. It has to be reset before each use.
    const Kind *kind = nullptr;
    pbObj *imp = nullptr;
    bool called = false, end = false, error = false;
    // Starts at -1, which is neither of the lengths expected later (0 and 2), so a function that
    // never ran can't pass for one that did.
    PB_INT length = -1;
} seen;

// Calls the getters while the end is still in progress. The imp must therefore store the error or
// the result before it asserts the signal, and must not hold a lock at that moment on which the
// getters would wait.
void onEnd(pbObj *)
{
    seen.called = true;
    seen.end = seen.kind->end(seen.imp);
    seen.error = seen.kind->error(seen.imp);
    seen.length = seen.kind->length(seen.imp);
}

TEST(DnsQueryImpTest, FunctionsOnTheEndSignalSeeTheWholeEnd)
{
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        for (const bool withError : {true, false}) {
            auto imp = create(kind);
            // The imp is borrowed, not retained; the local reference keeps it alive past the
            // ending call that runs onEnd.
            seen = Seen{&kind, imp.get()};
            auto signalable = pb::adopt(pbSignalableCreateWithSignalFunc(onEnd, nullptr));
            kind.endAdd(imp.get(), signalable.get());
            if (withError)
                kind.errorSet(imp.get());
            else
                kind.endSet(imp.get(), pb::adopt(kind.results()).get());
            // Checked without waiting, since the function runs in this thread before errorSet or
            // endSet returns.
            EXPECT_TRUE(seen.called);
            EXPECT_TRUE(seen.end);
            EXPECT_EQ(seen.error, withError);
            EXPECT_EQ(seen.length, withError ? 0 : 2);
        }
    }
}

// Finding nothing is a success. The length is 0 as after an error, so only the error flag or the
// vector, here not null, tells the two apart.
TEST(DnsQueryImpTest, EmptyResultVectorEndsWithResults)
{
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        auto imp = create(kind);
        kind.endSet(imp.get(), pb::adopt(pbVectorCreate()).get());
        EXPECT_TRUE(kind.end(imp.get()));
        EXPECT_FALSE(kind.error(imp.get()));
        EXPECT_EQ(kind.length(imp.get()), 0);
        EXPECT_NE(pb::adopt(kind.vector(imp.get())).get(), nullptr);
    }
}

TEST(DnsQueryImpTest, TraceHasKeyResultsAndErrorProperties)
{
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        // Must exist before the imps are created, or the start lines of their streams would not be
        // recorded.
        trtest::RecordingBackend rec(0);
        auto ok = create(kind);
        kind.endSet(ok.get(), pb::adopt(kind.results()).get());
        // A second imp is needed because one can end only once, and the trace has to show both
        // values of inDnsError.
        auto failed = create(kind);
        kind.errorSet(failed.get());
        const std::vector<std::string> lines = rec.lines();
        std::string all;
        for (const std::string &line : lines) all += line + "\n";
        // Counts the lines that start a stream with a query name. Two imps must give exactly two.
        int starts = 0;
        for (const std::string &line : lines)
            if (line.find("streamStart") == 0 && line.find(std::string(" IN___DNS_QUERY_")) != std::string::npos)
                starts++;
        EXPECT_EQ(starts, 2) << all;
        // The space and the equals sign enclose the whole name; without the latter, inDnsAddress
        // would also match inDnsAddresses.
        EXPECT_TRUE(hasLine(lines, std::string(" ") + kind.keyProperty + "=")) << all;
        EXPECT_TRUE(hasLine(lines, std::string(" ") + kind.resultProperty + "=")) << all;
        EXPECT_TRUE(hasLine(lines, " inDnsError=false")) << all;
        EXPECT_TRUE(hasLine(lines, " inDnsError=true")) << all;
        EXPECT_TRUE(hasLine(lines, " trNotable=true")) << all;
    }
}

/* The value a line of the recording backend shows for a property, "" when no line sets it. */
std::string propertyValue(const std::vector<std::string> &lines, const std::string &property)
{
    for (const std::string &line : lines) {
        // The match includes the space before the name and the equals sign after it, hence the 2
        // below: for the 14 characters of inDnsAddresses the value starts 16 after the match.
        const size_t at = line.find(" " + property + "=");
        if (line.find("setProperty") == 0 && at != std::string::npos) return line.substr(at + property.size() + 2);
    }
    return "";
}

TEST(DnsQueryImpTest, ResultPropertyHoldsTheItemTextsInOrder)
{
    trtest::RecordingBackend rec(0);
    auto imp = pb::adopt(
        in___DnsQueryAddressesImpCreate(pb::adopt(inDnsOptionsCreate()).get(), str("www.example.test").get(), nullptr));
    // The IPv6 address comes first, so the expected store below must list it first as well.
    in___DnsQueryAddressesImpEndSet(imp.get(), vectorOf({inAddressObj(intest::address("2001:db8::1").release()),
                                                         inAddressObj(intest::address("192.0.2.9").release())})
                                                   .get());
    // propertyValue returns its first match, so the search for the probe's value further down must
    // see only lines recorded after this take.
    const std::string got = propertyValue(rec.take(), "inDnsAddresses");
    // The same store set by hand shows the same value.
    auto expected = pb::adopt(pbStoreCreateArray());
    // The library writes the IPv6 text itself, so the test does not depend on how it shortens the
    // address.
    pbStoreAppendValue(expected.ptr(), pb::adopt(inAddressToString(intest::address("2001:db8::1").get())).get());
    pbStoreAppendValue(expected.ptr(), str("192.0.2.9").get());
    // A stream of its own sends the expected store through the same backend, so the test needs no
    // knowledge of how that prints a store.
    auto probe = pb::adopt(trStreamCreateCstr("PROBE", -1));
    trStreamSetPropertyCstrStore(probe.get(), "inDnsAddresses", -1, expected.get());
    // A missing property reads as an empty text on both sides, and the comparison below would then
    // pass without proving anything.
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(got, propertyValue(rec.take(), "inDnsAddresses"));
}

TEST(DnsQueryImpTest, AnchorLinksTheCallersStream)
{
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        trtest::RecordingBackend rec(0);
        auto caller = pb::adopt(trStreamCreateCstr("CALLER", -1));
        auto anchor = pb::adopt(trAnchorCreate(caller.get(), TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
        // The link has to be made during creation, as nothing else is called on the imp before the
        // lines are read.
        auto imp = create(kind, anchor.get());
        EXPECT_TRUE(hasLine(rec.lines(), "setLink ")) << kind.name;
    }
}

TEST(DnsQueryImpDeathTest, MisuseAborts)
{
    // The imps are plain objects, no look-up or thread at work: a fork of this program serves them.
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        auto imp = create(kind);
        auto wrong = pb::adopt(kind.wrongResults());
        // The abort happens in a child process, so the imp in this process stays pending.
        EXPECT_DEATH(kind.endSet(imp.get(), wrong.get()), pbtest::abortReport(kind.file, kind.vectorCheck));
        // The lambda supplies a valid key and a null anchor is allowed, which leaves the options
        // as the one broken rule.
        EXPECT_DEATH(kind.create(nullptr, nullptr), pbtest::abortReport(kind.file, "options"));
    }
    // No valid index before the end, none past the length after it.
    const Kind &addresses = kinds()[0];
    auto imp = create(addresses);
    // The length is 0 while the query is pending, so even index 0 is out of range.
    EXPECT_DEATH(addresses.at(imp.get(), 0), "idx >= 0");
    // Runs in this process, not in a death statement, so the end remains in effect for the next
    // check.
    addresses.endSet(imp.get(), pb::adopt(addresses.results()).get());
    // With two items, 0 and 1 are valid. Index 2 is not negative and yet the same check must
    // report it, so that check covers the upper end too.
    EXPECT_DEATH(addresses.at(imp.get(), 2), "idx >= 0");
    auto options = pb::adopt(inDnsOptionsCreate());
    // The two dots enclose an empty label, which the name check refuses.
    EXPECT_DEATH(
        in___DnsQueryAddressesImpCreate(options.get(), str("a..test").get(), nullptr),
        pbtest::abortReport("source/in/dns/in_dns_query_addresses_imp", "inDnsIdnaDomainNameOk( domainName )"));
    EXPECT_DEATH(in___DnsQuerySrvImpCreate(options.get(), str("").get(), nullptr),
                 pbtest::abortReport("source/in/dns/in_dns_query_srv_imp", "inDnsIdnaDomainNameOk( service )"));
    EXPECT_DEATH(in___DnsQueryDomainNamesImpCreate(options.get(), nullptr, nullptr),
                 pbtest::abortReport("source/in/dns/in_dns_query_domain_names_imp", "address"));
    // The getters check their imp as well, not only the functions that create or end one.
    EXPECT_DEATH(in___DnsQueryAddressesImpEnd(nullptr),
                 pbtest::abortReport("source/in/dns/in_dns_query_addresses_imp", "imp"));
}

}  // namespace
}  // namespace in_dns_query_imp_test
