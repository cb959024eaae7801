/* The connection mode and the connection policy: names both ways, members, copy on write, the
   store form and what a stored policy restores to, and the misuse that aborts. */
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "cry/x509/cry_x509_san.h"
#include "cry/x509/cry_x509_sans.h"
#include "ins/base/ins_mode.h"
#include "in/dns/in_dns_idna.h"
#include "ins/base/ins_policy.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace ins_policy_test {
namespace {

// Drives the policy and the mode conversions through their public calls and compares the results
// as text. Small helpers turn literals into strings, stores and SAN sets, and turn results back
// into text, with "(none)" for a missing one, so most expectations fit in tables. Refusals are
// checked three ways: the setter's result, the policy left behind and the trace lines recorded
// meanwhile. Restoring is checked by storing the result and restoring it once more. The misuse
// cases run in death tests, apart from the process that holds the tables.
pb::Ref<pbString> str(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }

// Callers pass a getter's result straight in, without pb::adopt, and give up their reference with
// it. Null is a valid argument and becomes "(none)".
std::string text(pbString *adopted) { return adopted ? pbtest::textOf(adopted) : "(none)"; }

// A text that does not parse fails the test but still yields an empty store, so the caller can go
// on without a null check.
pb::Ref<pbStore> parse(const std::string &storeText)
{
    auto store = pbtest::storeFromText(storeText);
    EXPECT_TRUE(store) << storeText;
    return store ? std::move(store) : pb::adopt(pbStoreCreate());
}

// The result of the Try call is not checked here, so pass only names it accepts. The temporary
// string and SAN live until the end of each statement, long enough for the set call.
pb::Ref<cryX509Sans> sansOf(std::initializer_list<const char *> names)
{
    auto sans = pb::adopt(cryX509SansCreate());
    for (const char *name : names) cryX509SansSet(sans.ptr(), pb::adopt(cryX509SanTryCreateFromHost(str(name).get())).get());
    return sans;
}

/* How often an INS_POLICY stream was marked notable in a recording. Each refusal traces on a stream of
   its own, and a freed stream's index goes to the next stream made anywhere in the process: a line is
   judged by the stream its index names at that point of the recording. */
size_t notablePolicyLines(const std::vector<std::string> &lines)
{
    // Maps a live stream's index to whether it is an INS_POLICY stream. Example: start 7 as
    // INS_POLICY, then trNotable=true on 7, counts one; after 7 ends and starts again as another
    // kind, the same property on 7 counts nothing.
    std::map<std::string, bool> policyStreams;
    // The index runs from the given position to the next space; 12 and 10 are the lengths of the
    // line prefixes, their trailing space included.
    const auto index = [](const std::string &line, size_t at) { return line.substr(at, line.find(' ', at) - at); };
    size_t notable = 0;
    for (const std::string &line : lines) {
        if (line.rfind("streamStart ", 0) == 0)
            policyStreams[index(line, 12)] = line.find(" INS_POLICY") != std::string::npos;
        else if (line.rfind("streamEnd ", 0) == 0)
            policyStreams.erase(index(line, 10));
        else if (line.rfind("setProperty ", 0) == 0 && line.find(" trNotable=true") != std::string::npos)
            notable += policyStreams[index(line, 12)];
    }
    return notable;
}

TEST(InsModeTest, NamesBothWays)
{
    EXPECT_EQ(text(insModeToString(INS_MODE_CLIENT)), "INS_MODE_CLIENT");
    EXPECT_EQ(text(insModeToString(INS_MODE_SERVER)), "INS_MODE_SERVER");
    // Parsing takes the full constant name or its number in digits. It is case-sensitive, and -1
    // reports a text that names no mode.
    const struct {
        const char *text;
        PB_INT mode;
    } rows[] = {{"INS_MODE_CLIENT", INS_MODE_CLIENT}, {"INS_MODE_SERVER", INS_MODE_SERVER}, {"0", INS_MODE_CLIENT},
                {"1", INS_MODE_SERVER},            {"2", -1},                         {"INS_MODE_PEER", -1},
                {"ins_mode_client", -1},           {"", -1}};
    for (const auto &row : rows) EXPECT_EQ(insModeFromString(str(row.text).get()), row.mode) << row.text;
}

TEST(InsPolicyTest, MembersAndCopyOnWrite)
{
    auto policy = pb::adopt(insPolicyCreate());
    EXPECT_FALSE(insPolicyHasSniServerName(policy.get()));
    EXPECT_FALSE(insPolicyHasAcceptableSans(policy.get()));
    // Unset members are left out of the store, so a new policy stores nothing.
    EXPECT_EQ(pbStoreLength(pb::adopt(insPolicyStore(policy.get())).get()), 0);

    insPolicySetSniServerName(policy.ptr(), str("host.example").get());
    insPolicySetAcceptableSans(policy.ptr(), sansOf({"host.example", "192.0.2.1"}).get());
    // The second reference is what forces a copy: the next setter finds the object shared, puts a
    // new one into the variable behind policy.ptr() and leaves this one alone.
    auto shared = pb::retain(policy.get());
    insPolicySetSniServerName(policy.ptr(), str("other.example").get());
    EXPECT_NE(policy.get(), shared.get());
    EXPECT_EQ(text(insPolicySniServerName(shared.get())), "host.example");
    EXPECT_EQ(text(insPolicySniServerName(policy.get())), "other.example");
    // The copy shares the members it did not change.
    EXPECT_EQ(pb::adopt(insPolicyAcceptableSans(policy.get())).get(), pb::adopt(insPolicyAcceptableSans(shared.get())).get());

    // By now policy and shared are separate objects, so deleting here must not show through
    // shared.
    insPolicyDelSniServerName(policy.ptr());
    insPolicyDelAcceptableSans(policy.ptr());
    EXPECT_FALSE(insPolicyHasSniServerName(policy.get()));
    EXPECT_FALSE(insPolicyHasAcceptableSans(policy.get()));
    EXPECT_TRUE(insPolicyHasSniServerName(shared.get()));
    EXPECT_TRUE(insPolicyHasAcceptableSans(shared.get()));

    // No compare of its own: two equal policies are two objects.
    auto a = pb::adopt(insPolicyCreate()), b = pb::adopt(insPolicyCreate());
    EXPECT_FALSE(insPolicyEquals(a.get(), b.get()));
    EXPECT_TRUE(insPolicyEquals(a.get(), a.get()));
}

/* Names a policy takes and refuses: only host names under the strict rules, which the channels send
   (the server name) or a certificate can carry (the acceptable names); never an IP literal as the
   server name. A refusal leaves the policy as it was, with a notable line. */
TEST(InsPolicyTest, NamesTheChannelsCannotUseAreRefused)
{
    struct Row {
        const char *name;
        bool sni, san;
    } rows[] = {
        {"host.example", true, true},
        {"b\xC3\xBC" "cher.example", true, true},
        {"xn--bcher-kva.example", true, true},
        {"host.example.", true, true},
        {"localhost", true, true},
        {"a-b.example", true, true},
        {"-bad.example", false, false},
        {"bad-.example", false, false},
        {"space name.example", false, false},
        {"under_score.example", false, false},
        {"*.example", false, false},
        {"127.0.0.1", false, true},
        {"127.1", false, true},
        {"10.0.0.0x1f", false, true},
        {"192.0.2.1.", false, true},
        {"1.example", true, true},
        {"example.0x", true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto policy = pb::adopt(insPolicyCreate());
        // A known earlier name lets the test tell a refusal that keeps the old value from one that
        // clears it.
        insPolicySetSniServerName(policy.ptr(), str("kept.example").get());
        // Made after the first set call and anew for each row, so the recording covers only this
        // row's two attempts.
        trtest::RecordingBackend rec;
        EXPECT_EQ((bool)insPolicySetSniServerName(policy.ptr(), str(row.name).get()), row.sni);
        EXPECT_EQ(text(insPolicySniServerName(policy.get())), row.sni ? row.name : "kept.example");

        // Each is a name under the lax rules, which a SAN holds.
        ASSERT_TRUE(inDnsIdnaDomainNameOk(str(row.name).get()));
        auto sans = pb::adopt(cryX509SansCreate());
        cryX509SansSet(sans.ptr(), pb::adopt(cryX509SanCreateDnsName(str(row.name).get())).get());
        EXPECT_EQ((bool)insPolicySetAcceptableSans(policy.ptr(), sans.get()), row.san);
        EXPECT_EQ((bool)insPolicyHasAcceptableSans(policy.get()), row.san);

        const auto lines = rec.lines();
        EXPECT_EQ(notablePolicyLines(lines), (row.sni ? 0u : 1u) + (row.san ? 0u : 1u));
        EXPECT_EQ(trtest::matching(lines, std::string("[insPolicySetSniServerName()] no host name, refused: ") + row.name)
                      .size(),
                  row.sni ? 0u : 1u);
        EXPECT_EQ(trtest::matching(lines, std::string("[insPolicySetAcceptableSans()] no host name, refused: ") + row.name)
                      .size(),
                  row.san ? 0u : 1u);
    }
    // This policy has no earlier name, so after the refusal the member must still be unset.
    auto policy = pb::adopt(insPolicyCreate());
    EXPECT_FALSE(insPolicySetSniServerName(policy.ptr(), str("a..b").get())) << "no name at all";
    EXPECT_FALSE(insPolicyHasSniServerName(policy.get()));
    // One refused name refuses the whole set; addresses are no names.
    EXPECT_FALSE(insPolicySetAcceptableSans(policy.ptr(), sansOf({"a.example", "192.0.2.1", "-b.example"}).get()));
    EXPECT_FALSE(insPolicyHasAcceptableSans(policy.get()));
    // The same set without -b.example is taken, by the same policy that has just refused the
    // larger one.
    EXPECT_TRUE(insPolicySetAcceptableSans(policy.ptr(), sansOf({"a.example", "192.0.2.1"}).get()));
}

/* Stored texts, what they restore to and what that stores again. */
TEST(InsPolicyTest, StoreAndRestore)
{
    // The expected SAN text comes from the store function itself, so the rows do not depend on how
    // a SAN set is written out.
    const std::string sans = pbtest::storeText(pb::adopt(cryX509SansStore(sansOf({"a.example", "192.0.2.7"}).get())).get());
    // Restoring drops a bad member instead of failing: host..example beside good SANs gives no
    // name but keeps the SANs. A label of 64 characters is one over the DNS limit of 63. A member
    // of the wrong kind, such as a group for the name or a text for the SANs, counts as absent,
    // and an unknown key is ignored.
    struct Row {
        std::string stored;
        const char *name;  // restored server name
        bool hasSans;
    } rows[] = {
        {"", "(none)", false},
        {"sniServerName \"host.example\"", "host.example", false},
        {"sniServerName \"bücher.example\"", "bücher.example", false},
        {"sniServerName \"xn--bcher-kva.example\"", "xn--bcher-kva.example", false},
        {"sniServerName \"host..example\"\nacceptableSans " + sans, "(none)", true},
        {"sniServerName \"" + std::string(64, 'a') + ".example\"", "(none)", false},
        {"sniServerName \"\"", "(none)", false},
        {"sniServerName \"-bad.example\"", "(none)", false},
        {"sniServerName \"127.0.0.1\"", "(none)", false},
        {"sniServerName {\n a \"b\"\n}", "(none)", false},
        {"acceptableSans " + sans, "(none)", true},
        {"acceptableSans \"text\"", "(none)", false},
        {"other \"x\"", "(none)", false},
    };
    for (const Row &row : rows) {
        auto policy = pb::adopt(insPolicyRestore(parse(row.stored).get()));
        EXPECT_EQ(text(insPolicySniServerName(policy.get())), row.name) << row.stored;
        EXPECT_EQ(insPolicyHasAcceptableSans(policy.get()), row.hasSans) << row.stored;
        if (row.hasSans)
            EXPECT_EQ(pbtest::storeText(pb::adopt(cryX509SansStore(pb::adopt(insPolicyAcceptableSans(policy.get())).get())).get()),
                      sans);
        // Stored again, it restores to the same members.
        auto again = pb::adopt(insPolicyRestore(pb::adopt(insPolicyStore(policy.get())).get()));
        EXPECT_EQ(text(insPolicySniServerName(again.get())), row.name) << row.stored;
        EXPECT_EQ(pbtest::storeText(pb::adopt(insPolicyStore(again.get())).get()),
                  pbtest::storeText(pb::adopt(insPolicyStore(policy.get())).get()));
    }
    auto policy = pb::adopt(insPolicyCreate());
    insPolicySetSniServerName(policy.ptr(), str("host.example").get());
    EXPECT_TRUE(insPolicySetAcceptableSans(policy.ptr(), sansOf({"a.example", "192.0.2.7"}).get()));
    // A policy filled through the setters must store the same members as the handwritten text.
    // Both sides pass through storeText, so the literal's own layout does not matter.
    EXPECT_EQ(pbtest::storeText(pb::adopt(insPolicyStore(policy.get())).get()),
              pbtest::storeText(parse("sniServerName \"host.example\"\nacceptableSans " + sans).get()));
}

TEST(InsPolicyDeathTest, Misuse)
{
    auto policy = pb::adopt(insPolicyCreate());
    const std::string file = "source/ins/base/ins_policy";
    // file and expression are what the abort report must name. "policy" is a null pointer to the
    // variable, while "*policy" is a variable that holds null. Modes -1 and 2 lie just outside the
    // valid 0 and 1.
    struct Case {
        const char *what;
        std::function<void()> call;
        std::string file, expression;
    } cases[] = {
        {"null server name", [&] { insPolicySetSniServerName(policy.ptr(), nullptr); }, file, "name"},
        {"null SANs", [&] { insPolicySetAcceptableSans(policy.ptr(), nullptr); }, file, "sans"},
        {"null variable", [] { insPolicyDelSniServerName(nullptr); }, file, "policy"},
        {"null policy", [] { insPolicyDelAcceptableSans(pb::Ref<insPolicy>().ptr()); }, file, "*policy"},
        {"null policy read", [] { insPolicyHasSniServerName(nullptr); }, file, "policy"},
        {"null store", [] { insPolicyRestore(nullptr); }, file, "store"},
        {"mode 2", [] { pb::adopt(insModeToString(2)); }, "source/ins/base/ins_mode", "INS_MODE_OK( mode )"},
        {"mode -1", [] { pb::adopt(insModeToString(-1)); }, "source/ins/base/ins_mode", "INS_MODE_OK( mode )"},
    };
    // EXPECT_DEATH runs the call in a child process, so the shared policy stays usable for the
    // rows that follow.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.what;
}

}  // namespace
}  // namespace ins_policy_test
