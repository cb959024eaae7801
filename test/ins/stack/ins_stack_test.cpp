/* The TLS/DTLS stack through cs: the X.509 stack it follows by name or makes by its fallback mode,
   the contexts rebuilt for new options, a new X.509 stack or a renewed identity and for nothing
   else, its trace (texts, notable mark, anchors), the module's built-in DTLS-SRTP stack and misuse. */
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "cry/support/cry_test_support.h"
#include "cry/x509stack/cry_x509_session.h"
#include "cry/x509stack/cry_x509_stack.h"
#include "cs/object/cs_object.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "ins/stack/ins_dtls_openssl_ctx_private.h"
#include "ins/stack/ins_stack.h"
#include "ins/stack/ins_stack_private.h"
#include "ins/stack/ins_tls_openssl_ctx_private.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"

namespace ins_stack_test {

namespace {

using crytest::str;
using Stack = pb::Ref<insStack>;
using Tls = pb::Ref<ins___TlsOpensslCtx>;
using Dtls = pb::Ref<ins___DtlsOpensslCtx>;
using Session = pb::Ref<cryX509Session>;

constexpr PB_INT kChildAnchor = TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD;

Tls tlsOf(insStack *stack) { return pb::adopt(ins___StackTlsOpensslCtx(stack)); }
Dtls dtlsOf(insStack *stack) { return pb::adopt(ins___StackDtlsOpensslCtx(stack)); }

/* The X.509 session the stack's TLS context was built from, or null without a context. */
Session sessionOf(insStack *stack)
{
    auto tls = tlsOf(stack);
    return tls ? pb::adopt(ins___TlsOpensslCtxCryX509Session(tls.get())) : nullptr;
}

pb::Ref<cryX509Stack> x509StackOf(insStack *stack)
{
    auto session = sessionOf(stack);
    return session ? pb::adopt(cryX509SessionStack(session.get())) : nullptr;
}

PB_INT identityModeOf(cryX509Session *session)
{
    return cryX509StackOptionsIdentityMode(pb::adopt(cryX509SessionOptions(session)).get());
}

/* A stack made by the configuration from the store text. */
Stack configured(const std::string &config, trAnchor *anchor = nullptr)
{
    auto object =
        pb::adopt(csObjectTryCreateBySortName(str("INS_STACK").get(), pbtest::storeFromText(config).get(), anchor));
    EXPECT_TRUE(object);
    EXPECT_EQ(pbObjSort(object.get()), insStackSort());
    return Stack::retain(insStackFrom(object.get()));
}

/* An X.509 stack made by the configuration and entered in the object table under a name, for as
   long as it lives. */
class NamedX509Stack {
public:
    NamedX509Stack(const char *name, const std::string &config) : name_(str(name))
    {
        object_ = pb::adopt(
            csObjectTryCreateBySortName(str("CRY_X509_STACK").get(), pbtest::storeFromText(config).get(), nullptr));
        EXPECT_TRUE(object_);
        csObjectTableSet(pb::adopt(csObjectRecordCreate(name_.get(), object_.get())).get());
    }
    ~NamedX509Stack() { csObjectTableDelByName(name_.get()); }
    cryX509Stack *stack() const { return cryX509StackFrom(object_.get()); }

private:
    pb::Ref<pbString> name_;
    pb::Ref<pbObj> object_;
};

/* The recorded trace of one stack, found by the anchor it was made with (the trace system shows a
   new backend the streams of the stacks made before too): its messages, whether it is notable now,
   and how often it linked a stream of a title under an annotation. */
class Trace {
public:
    explicit Trace(const std::vector<std::string> &lines)
    {
        std::map<PB_INT, std::string> titles;
        for (const std::string &line : lines) {
            std::istringstream in(line);
            std::string kind, rest;
            PB_INT idx = -1;
            in >> kind >> idx;
            std::getline(in, rest);
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            if (kind == "streamStart") {  // an index is reused once its stream ended
                titles[idx] = rest;
                messages_.erase(idx);
                notable_.erase(idx);
                std::erase_if(links_, [idx](const auto &link) { return std::get<0>(link.first) == idx; });
            }
            if (kind == "message") messages_[idx].push_back(rest);
            if (kind == "setProperty" && rest == "trNotable=true") notable_[idx] = true;
            if (kind == "delProperty" && rest == "trNotable") notable_[idx] = false;
            if (kind == "setLink") {
                std::istringstream parts(rest);
                std::string annotation;
                PB_INT dest = -1;
                parts >> annotation >> dest;
                if (titles[idx] == kTestStream) stack_ = dest;
                links_[{idx, annotation, titles[dest]}]++;
            }
        }
    }
    std::vector<std::string> messages() const { return messages_.count(stack_) ? messages_.at(stack_) : Messages{}; }
    bool notable() const { return notable_.count(stack_) && notable_.at(stack_); }
    int links(const std::string &annotation, const std::string &title) const
    {
        auto found = links_.find({stack_, annotation, title});
        return found == links_.end() ? 0 : found->second;
    }

    static constexpr char kTestStream[] = "INS_STACK_TEST";

private:
    using Messages = std::vector<std::string>;
    PB_INT stack_ = -1;
    std::map<PB_INT, Messages> messages_;
    std::map<PB_INT, bool> notable_;
    std::map<std::tuple<PB_INT, std::string, std::string>, int> links_;
};

/* A recording backend and a stream whose anchor the stack under test is made with. */
class Recorded {
public:
    Stack configured(const std::string &config) { return ins_stack_test::configured(config, anchor().get()); }
    pb::Ref<trAnchor> anchor() const
    {
        return pb::adopt(trAnchorCreateWithAnnotationCstr(stream_.get(), kChildAnchor, "stackUnderTest", -1));
    }
    Trace trace() const { return Trace(backend_.lines()); }

private:
    trtest::RecordingBackend backend_;
    pb::Ref<trStream> stream_ = pb::adopt(trStreamCreateCstr(Trace::kTestStream, -1));
};

const char kNoSession[] = "[ins___StackImpProcessFunc()] cryX509Session: null";

/* A name no X.509 stack has: no contexts, a notable trace; once the configuration has that stack,
   the contexts appear without a call on the TLS stack; when it goes, they stay until one comes. */
TEST(InsStackTest, NamedX509StackComesLater)
{
    Recorded recorded;
    Stack stack = recorded.configured("cryX509StackName \"LATER\"\n");
    EXPECT_FALSE(tlsOf(stack.get()));
    EXPECT_FALSE(dtlsOf(stack.get()));
    EXPECT_EQ(recorded.trace().messages(), std::vector<std::string>{kNoSession});
    EXPECT_TRUE(recorded.trace().notable());
    {
        NamedX509Stack later("LATER", "trustMode \"CRY_X509_STACK_TRUST_MODE_FIXED\"\n");
        ASSERT_TRUE(pbtest::waitFor([&] { return tlsOf(stack.get()) && dtlsOf(stack.get()); }, "both contexts"));
        EXPECT_EQ(x509StackOf(stack.get()).get(), later.stack());
        auto dtlsSession = pb::adopt(ins___DtlsOpensslCtxCryX509Session(dtlsOf(stack.get()).get()));
        EXPECT_EQ(dtlsSession.get(), sessionOf(stack.get()).get());
        EXPECT_TRUE(pbtest::waitFor([&] { return !recorded.trace().notable(); }, "a quiet trace"));
        Trace trace = recorded.trace();
        EXPECT_EQ(trace.links("insCryX509Stack", "CRY_X509_STACK"), 1);
        EXPECT_EQ(trace.links("insTtlsOpensslCtx", "INS___TLS_OPENSSL_CTX"), 1);
        EXPECT_EQ(trace.links("insDtlsOpensslCtx", "INS___DTLS_OPENSSL_CTX"), 1);
        EXPECT_EQ(trace.links("insPrivateCryX509Stack", "CRY_X509_STACK"), 0);
    }
    // Gone: no session, no contexts, no private stack made for the name.
    ASSERT_TRUE(pbtest::waitFor([&] { return !tlsOf(stack.get()); }, "no TLS context"));
    EXPECT_FALSE(dtlsOf(stack.get()));
    EXPECT_EQ(recorded.trace().messages(), (std::vector<std::string>{kNoSession, kNoSession}));
    EXPECT_TRUE(recorded.trace().notable());
}

/* Without a name the fallback mode makes the private X.509 stack: a generated identity for
   DTLS_SRTP, default options otherwise; the options' own X.509 stack wins over both. */
TEST(InsStackTest, PrivateX509StackByFallbackMode)
{
    struct Case {
        const char *config;
        PB_INT identityMode;
        bool identity;
    } cases[] = {
        {"", CRY_X509_STACK_IDENTITY_MODE_FIXED, false},
        {"defaults \"INS_STACK_DEFAULTS_DTLS_SRTP\"\n", CRY_X509_STACK_IDENTITY_MODE_GENERATE, true},
        {"cryX509StackFallbackMode \"INS_STACK_CRY_X509_STACK_FALLBACK_MODE_DTLS_SRTP\"\n",
         CRY_X509_STACK_IDENTITY_MODE_GENERATE, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config);
        Recorded recorded;
        Stack stack = recorded.configured(c.config);
        // The first pass ran in the call.
        auto session = sessionOf(stack.get());
        ASSERT_TRUE(session);
        EXPECT_TRUE(dtlsOf(stack.get()));
        EXPECT_EQ(identityModeOf(session.get()), c.identityMode);
        EXPECT_EQ(cryX509SessionHasIdentity(session.get()), c.identity);
        auto x509Options = pb::adopt(cryX509SessionOptions(session.get()));
        auto expected = pb::adopt(cryX509StackOptionsCreate());
        if (c.identity) cryX509StackOptionsSetIdentityMode(expected.ptr(), CRY_X509_STACK_IDENTITY_MODE_GENERATE);
        EXPECT_EQ(pbtest::storeText(pb::adopt(cryX509StackOptionsStore(x509Options.get(), PB_TRUE, PB_FALSE)).get()),
                  pbtest::storeText(pb::adopt(cryX509StackOptionsStore(expected.get(), PB_TRUE, PB_FALSE)).get()));
        Trace trace = recorded.trace();
        EXPECT_EQ(trace.links("insPrivateCryX509Stack", "CRY_X509_STACK"), 1);
        EXPECT_FALSE(trace.notable());
        EXPECT_TRUE(trace.messages().empty());

        // A program's own X.509 stack replaces the private one.
        auto own = pb::adopt(cryX509StackCreate(pb::adopt(cryX509StackOptionsCreate()).get(), nullptr));
        auto options = pb::adopt(insStackOptionsCreateFrom(pb::adopt(insStackOptions(stack.get())).get()));
        insStackOptionsSetCryX509Stack(options.ptr(), own.get());
        insStackSetOptions(stack.get(), options.get());
        EXPECT_TRUE(pbtest::waitFor([&] { return x509StackOf(stack.get()).get() == own.get(); },
                                    "the stack's own X.509 stack"));
    }
}

/* The same options object again rebuilds nothing; an equal but distinct one (the configuration
   set again) rebuilds both contexts and, without a name, replaces the private X.509 stack. With a
   name the X.509 stack stays. */
TEST(InsStackTest, RebuildsForNewOptionsOnly)
{
    NamedX509Stack named("NAMED", "trustMode \"CRY_X509_STACK_TRUST_MODE_FIXED\"\n");
    for (const char *config : {"", "cryX509StackName \"NAMED\"\n"}) {
        SCOPED_TRACE(config);
        Recorded recorded;
        Stack stack = recorded.configured(config);
        auto object = pb::retain(insStackObj(stack.get()));
        Tls tls = tlsOf(stack.get());
        Dtls dtls = dtlsOf(stack.get());
        auto x509 = x509StackOf(stack.get());
        ASSERT_TRUE(tls && dtls && x509);

        // Same object: the process runs and keeps everything.
        auto same = pb::adopt(insStackOptions(stack.get()));
        insStackSetOptions(stack.get(), same.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(tlsOf(stack.get()).get(), tls.get());
        EXPECT_EQ(dtlsOf(stack.get()).get(), dtls.get());

        // Equal options through the configuration: new contexts of the new options object.
        csObjectSetConfig(object.get(), pb::adopt(csObjectConfig(object.get(), PB_FALSE, PB_FALSE)).get());
        auto current = pb::adopt(insStackOptions(stack.get()));
        EXPECT_NE(current.get(), same.get());
        ASSERT_TRUE(pbtest::waitFor([&] { return tlsOf(stack.get()).get() != tls.get(); }, "a new TLS context"));
        ASSERT_TRUE(pbtest::waitFor([&] { return dtlsOf(stack.get()).get() != dtls.get(); }, "a new DTLS context"));
        EXPECT_EQ(pb::adopt(ins___TlsOpensslCtxOptions(tlsOf(stack.get()).get())).get(), current.get());
        EXPECT_EQ(pb::adopt(ins___DtlsOpensslCtxOptions(dtlsOf(stack.get()).get())).get(), current.get());
        const bool named = *config != '\0';
        EXPECT_EQ(x509StackOf(stack.get()).get() == x509.get(), named);

        // One build for the first pass and one for the new object: none for the same object.
        Trace trace = recorded.trace();
        EXPECT_EQ(trace.links("insTtlsOpensslCtx", "INS___TLS_OPENSSL_CTX"), 2);
        EXPECT_EQ(trace.links("insDtlsOpensslCtx", "INS___DTLS_OPENSSL_CTX"), 2);
        EXPECT_EQ(trace.links("insPrivateCryX509Stack", "CRY_X509_STACK"), named ? 0 : 2);
    }
}

/* A renewed generated identity (the X.509 stack's fourteen days on the test clock) replaces the
   session and both contexts, for a named X.509 stack and a private one alike. */
TEST(InsStackTest, RenewedIdentityRebuilds)
{
    NamedX509Stack named("GENERATING", "identityMode \"CRY_X509_STACK_IDENTITY_MODE_GENERATE\"\n");
    Stack byName = configured("cryX509StackName \"GENERATING\"\n");
    Stack byFallback = configured("defaults \"INS_STACK_DEFAULTS_DTLS_SRTP\"\n");
    for (insStack *stack : {byName.get(), byFallback.get()})
        ASSERT_TRUE(pbtest::waitFor(
            [&] {
                auto session = sessionOf(stack);
                return session && cryX509SessionHasIdentity(session.get());
            },
            "an identity in the session"));
    Tls tls[] = {tlsOf(byName.get()), tlsOf(byFallback.get())};
    Dtls dtls[] = {dtlsOf(byName.get()), dtlsOf(byFallback.get())};
    Session sessions[] = {sessionOf(byName.get()), sessionOf(byFallback.get())};
    auto x509 = x509StackOf(byFallback.get());

    pb___TimestampDbgAdvance(1209600000);
    insStack *stacks[] = {byName.get(), byFallback.get()};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(pbtest::waitFor([&] { return tlsOf(stacks[i]).get() != tls[i].get(); }, "a new TLS context"));
        ASSERT_TRUE(pbtest::waitFor([&] { return dtlsOf(stacks[i]).get() != dtls[i].get(); }, "a new DTLS context"));
        auto renewed = sessionOf(stacks[i]);
        EXPECT_NE(renewed.get(), sessions[i].get());
        EXPECT_TRUE(cryX509SessionIdentityChanged(sessions[i].get()));
        EXPECT_FALSE(cryX509IdentityEquals(pb::adopt(cryX509SessionIdentity(renewed.get())).get(),
                                           pb::adopt(cryX509SessionIdentity(sessions[i].get())).get()));
    }
    // Renewed in place: the private X.509 stack stays.
    EXPECT_EQ(x509StackOf(byFallback.get()).get(), x509.get());
}

/* The built-in stack: DTLS_SRTP defaults, and in time contexts with the generated identity. */
TEST(InsStackTest, BuiltinDtlsSrtpStack)
{
    Stack builtin = pb::adopt(ins___StackBuiltinDtlsSrtp());
    ASSERT_TRUE(builtin);
    EXPECT_EQ(insStackOptionsDefaults(pb::adopt(insStackOptions(builtin.get())).get()), INS_STACK_DEFAULTS_DTLS_SRTP);
    EXPECT_EQ(pb::adopt(ins___StackBuiltinDtlsSrtp()).get(), builtin.get());
    ASSERT_TRUE(pbtest::waitFor(
        [&] {
            auto session = sessionOf(builtin.get());
            return session && cryX509SessionHasIdentity(session.get()) && dtlsOf(builtin.get());
        },
        "a generated identity and the DTLS context"));
    EXPECT_EQ(identityModeOf(sessionOf(builtin.get()).get()), CRY_X509_STACK_IDENTITY_MODE_GENERATE);
}

/* Its key made on the X.509 stack's process once asked for: the passes build the contexts without
   an identity until then, and one more builds them with it; made in the call, the key is there at
   once. */
TEST(InsStackTest, BackgroundIdentityBuildsTwice)
{
    struct Case {
        bool background;
        int builds;
    } cases[] = {{true, 2}, {false, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.background);
        Recorded recorded;
        auto options = pb::adopt(insStackOptionsCreate());
        insStackOptionsSetDefaults(options.ptr(), INS_STACK_DEFAULTS_DTLS_SRTP);
        Stack stack =
            pb::adopt(c.background ? ins___StackCreateWithBackgroundIdentity(options.get(), recorded.anchor().get())
                                   : insStackCreate(options.get(), recorded.anchor().get()));
        if (c.background) {
            auto x509Options = pb::adopt(cryX509StackOptions(x509StackOf(stack.get()).get()));
            EXPECT_NE(cryX509StackOptionsIdentityMode(x509Options.get()), CRY_X509_STACK_IDENTITY_MODE_GENERATE)
                << "no key is made before it is asked for";
            ins___StackRequestIdentity(stack.get());
        }
        ASSERT_TRUE(pbtest::waitFor(
            [&] {
                auto session = sessionOf(stack.get());
                return session && cryX509SessionHasIdentity(session.get()) && dtlsOf(stack.get());
            },
            "a generated identity and the DTLS context"));
        EXPECT_EQ(identityModeOf(sessionOf(stack.get()).get()), CRY_X509_STACK_IDENTITY_MODE_GENERATE);
        Trace trace = recorded.trace();
        EXPECT_EQ(trace.links("insTtlsOpensslCtx", "INS___TLS_OPENSSL_CTX"), c.builds);
        EXPECT_EQ(trace.links("insDtlsOpensslCtx", "INS___DTLS_OPENSSL_CTX"), c.builds);
        EXPECT_EQ(trace.links("insPrivateCryX509Stack", "CRY_X509_STACK"), 1);
    }
}

/* Contexts OpenSSL refuses leave the stack without them, each refusal a notable line; the mark
   goes once both are built. Releasing the stack halts it. */
TEST(InsStackTest, RefusedContextsAndHalt)
{
    Recorded recorded;
    Stack stack = recorded.configured("opensslCipherList \"NO-SUCH\"\n");
    EXPECT_FALSE(tlsOf(stack.get()));
    EXPECT_FALSE(dtlsOf(stack.get()));
    Trace refused = recorded.trace();
    EXPECT_EQ(refused.messages(),
              (std::vector<std::string>{"[ins___StackImpProcessFunc()] ins___DtlsOpensslCtxTryCreate(): null",
                                        "[ins___StackImpProcessFunc()] ins___TlsOpensslCtxTryCreate(): null"}));
    EXPECT_TRUE(refused.notable());

    csObjectSetConfig(insStackObj(stack.get()), pbtest::storeFromText("").get());
    ASSERT_TRUE(pbtest::waitFor([&] { return tlsOf(stack.get()) && dtlsOf(stack.get()); }, "both contexts"));
    EXPECT_TRUE(pbtest::waitFor([&] { return !recorded.trace().notable(); }, "a quiet trace"));

    stack.reset();
    auto messages = recorded.trace().messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "[ins___StackImpHalt()]");
}

TEST(InsStackDeathTest, Misuse)
{
    // Argument checks, each before the stack is locked: a fork of this program serves them.
    auto options = pb::adopt(insStackOptionsCreate());
    Stack stack = pb::adopt(insStackCreate(options.get(), nullptr));
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *expression;
    } cases[] = {
        {"null options", [] { insStackCreate(nullptr, nullptr); }, "options"},
        {"null options set", [&] { insStackSetOptions(stack.get(), nullptr); }, "options"},
        {"null stack", [] { insStackOptions(nullptr); }, "stack"},
        {"null context stack", [] { ins___StackTlsOpensslCtx(nullptr); }, "stack"},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::escape(c.expression)) << c.what;
}

/* A halt ends the stack's process, which runs on the runtime's threads. */
TEST(InsStackDeathTest, HaltedTwice)
{
    pbtest::deathTestsInAFreshProgram();
    auto options = pb::adopt(insStackOptionsCreate());
    EXPECT_DEATH(
        {
            auto imp = pb::adopt(ins___StackImpCreate(options.get(), PB_FALSE, nullptr));
            ins___StackImpHalt(imp.get());
            ins___StackImpHalt(imp.get());
        },
        pbtest::escape("!pbProcessHalted( imp->isProcess )"));
}

}  // namespace

}  // namespace ins_stack_test
