/* Trace backends: the record's call wrappers (arguments and closure passed through, start flags
   masked, the checks that abort), and the handle's registration protocol with the trace system:
   replacement of a predecessor within one creation, release, the accept flags. */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/tr_backend.h"
#include "tr/tr_backend_imp.h"
#include "tr/tr_property_value.h"
#include "tr/tr_system.h"

namespace {

using Str = pb::Ref<pbString>;

Str str(const char *utf8) { return pb::adopt(pbStringCreateFromCstr(utf8, -1)); }

/* Every call of the functions below, as "<closure> <function> <arguments>". */
std::vector<std::string> calls;
PB_INT startResult = 0;

std::string show(pbString *s) { return s ? "\"" + pbtest::utf8(s) + "\"" : "null"; }
std::string who(pbObj *closure) { return closure ? pbtest::utf8(pbStringFrom(closure)) : "null"; }
std::string num(PB_INT v) { return std::to_string(v); }
void log(pbObj *closure, const std::string &line) { calls.push_back(who(closure) + " " + line); }

PB_INT onStart(pbObj *c, pbIdentifier *) { return log(c, "start"), startResult; }
void onEnd(pbObj *c) { log(c, "end"); }
void onTimeSync(pbObj *c, PB_INT ts, pbTime *, PB_INT off) { log(c, "timeSync " + num(ts) + " " + num(off)); }
void onStreamStart(pbObj *c, PB_INT ts, PB_INT idx, pbIdentifier *, pbString *title)
{
    log(c, "streamStart " + num(ts) + " " + num(idx) + " " + show(title));
}
void onStreamEnd(pbObj *c, PB_INT ts, PB_INT idx) { log(c, "streamEnd " + num(ts) + " " + num(idx)); }
void onSetProperty(pbObj *c, PB_INT ts, PB_INT idx, pbString *prop, trPropertyValue *value)
{
    log(c, "setProperty " + num(ts) + " " + num(idx) + " " + show(prop) + " " + num(trPropertyValueInt(value)));
}
void onDelProperty(pbObj *c, PB_INT ts, PB_INT idx, pbString *prop)
{
    log(c, "delProperty " + num(ts) + " " + num(idx) + " " + show(prop));
}
void onMessage(pbObj *c, PB_INT ts, PB_INT idx, PB_BOOL hv, pbBuffer *payload, pbString *text)
{
    log(c, "message " + num(ts) + " " + num(idx) + " " + num(hv) + " " + (payload ? num(pbBufferLength(payload)) : "null") +
               " " + show(text));
}
void onSetLink(pbObj *c, PB_INT ts, PB_INT src, pbString *srcAnn, PB_INT dest, pbString *destAnn, PB_INT flags)
{
    log(c, "setLink " + num(ts) + " " + num(src) + " " + show(srcAnn) + " " + num(dest) + " " + show(destAnn) + " " +
               num(flags));
}
void onDelLink(pbObj *c, PB_INT ts, PB_INT idx, pbString *ann)
{
    log(c, "delLink " + num(ts) + " " + num(idx) + " " + show(ann));
}
void onToolData(pbObj *c, pbString *tool, pbString *function, pbBuffer *arg)
{
    log(c, "tool " + show(tool) + " " + show(function) + " " + (arg ? num(pbBufferLength(arg)) : "null"));
}

pb::Ref<tr___BackendImp> makeImp(pbObj *closure)
{
    return pb::adopt(tr___BackendImpCreate(onStart, onEnd, onTimeSync, onStreamStart, onStreamEnd, onSetProperty,
                                           onDelProperty, onMessage, onSetLink, onDelLink, onToolData, closure));
}

class TrBackendImpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        startResult = 0;
    }
};

TEST_F(TrBackendImpTest, WrappersPassEveryArgumentWithTheClosure)
{
    Str closure = str("c1");
    auto imp = makeImp(pbStringObj(closure.get()));
    auto ident = pb::adopt(pbIdentifierCreate());
    auto tm = pb::adopt(pbTimeNow());
    auto value = pb::adopt(trPropertyValueCreateInt(17));
    auto payload = pb::adopt(pbBufferCreateFromBytesCopy("ab", 2));
    startResult = 2;
    EXPECT_EQ(tr___BackendImpStart(imp.get(), ident.get()), 2);
    tr___BackendImpTimeSync(imp.get(), 5, tm.get(), -3600);
    tr___BackendImpStreamStart(imp.get(), 6, 0, ident.get(), str("T").get());
    tr___BackendImpStreamSetProperty(imp.get(), 7, 0, str("p").get(), value.get());
    tr___BackendImpStreamDelProperty(imp.get(), 8, 0, str("p").get());
    tr___BackendImpStreamMessage(imp.get(), 9, 0, PB_FALSE, nullptr, str("hi").get());
    tr___BackendImpStreamMessage(imp.get(), 9, 0, 7, payload.get(), str("hv").get());
    tr___BackendImpStreamSetLink(imp.get(), 10, 0, str("up").get(), 1, nullptr, 4);
    tr___BackendImpStreamDelLink(imp.get(), 11, 1, str("up").get());
    tr___BackendImpToolSpecificData(imp.get(), str("qjwo").get(), str("trLive").get(), nullptr);
    tr___BackendImpToolSpecificData(imp.get(), str("tr___Tool").get(), str("fn").get(), payload.get());
    tr___BackendImpStreamEnd(imp.get(), 12, 0);
    tr___BackendImpEnd(imp.get());
    const std::vector<std::string> expected = {
        "c1 start",
        "c1 timeSync 5 -3600",
        "c1 streamStart 6 0 \"T\"",
        "c1 setProperty 7 0 \"p\" 17",
        "c1 delProperty 8 0 \"p\"",
        "c1 message 9 0 0 null \"hi\"",
        "c1 message 9 0 1 2 \"hv\"",  // any true flag arrives as 1
        "c1 setLink 10 0 \"up\" 1 null 4",
        "c1 delLink 11 1 \"up\"",
        "c1 tool \"qjwo\" \"trLive\" null",
        "c1 tool \"tr___Tool\" \"fn\" 2",
        "c1 streamEnd 12 0",
        "c1 end",
    };
    EXPECT_EQ(calls, expected);
}

TEST_F(TrBackendImpTest, StartFlagsAreMaskedToTheTwoThatCount)
{
    auto imp = makeImp(nullptr);
    auto ident = pb::adopt(pbIdentifierCreate());
    const PB_INT results[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {7, 3}, {8, 0}, {-1, 3}, {PB_INT_MIN, 0}};
    for (const auto &r : results) {
        startResult = r[0];
        EXPECT_EQ(tr___BackendImpStart(imp.get(), ident.get()), r[1]) << "start returned " << r[0];
    }
    EXPECT_EQ(calls.front(), "null start");  // a null closure is accepted and passed as null
}

TEST_F(TrBackendImpTest, RecordHoldsTheClosureUntilItGoes)
{
    Str closure = str("c1");
    {
        auto imp = makeImp(pbStringObj(closure.get()));
        EXPECT_TRUE(pb::isShared(closure.get()));
    }
    EXPECT_FALSE(pb::isShared(closure.get()));
}

/* The calls so far as "<closure> <function>", without their arguments. */
std::vector<std::string> functions()
{
    std::vector<std::string> out;
    for (const auto &line : calls) {
        size_t first = line.find(' '), second = line.find(' ', first + 1);
        out.push_back(line.substr(0, second));
    }
    return out;
}

trBackend *backendCreate(pbString *closure, trBackend *predecessor)
{
    return trBackendCreate(onStart, onEnd, onTimeSync, onStreamStart, onStreamEnd, onSetProperty, onDelProperty,
                           onMessage, onSetLink, onDelLink, onToolData, closure ? pbStringObj(closure) : nullptr,
                           predecessor);
}

using TrBackendTest = TrBackendImpTest;

TEST_F(TrBackendTest, SuccessorRegistersBeforeThePredecessorEndsInOneCreation)
{
    auto a = pb::adopt(backendCreate(str("a").get(), nullptr));
    calls.clear();
    auto b = pb::adopt(backendCreate(str("b").get(), a.get()));
    const std::vector<std::string> replaced = {"b start", "b timeSync", "b tool", "a end"};
    EXPECT_EQ(functions(), replaced);
    EXPECT_EQ(calls[2], "b tool \"qjwo\" \"trLive\" null");
    calls.clear();
    a = nullptr;  // already unregistered as the predecessor
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(trSystemAcceptsMessages());
    b = nullptr;
    EXPECT_EQ(functions(), std::vector<std::string>{"b end"});
    EXPECT_FALSE(trSystemAcceptsMessages());
}

TEST_F(TrBackendTest, StartFlagsChooseWhatTheBackendReceives)
{
    const struct {
        PB_INT start;
        bool ordinary, highVolume;  // messages of an unmarked stream that arrive
    } cases[] = {
        {0, true, true}, {1, false, false}, {2, true, false}, {3, false, false}, {4, true, true}, {8, true, true},
        {6, true, false},
    };
    auto ident = pb::adopt(pbIdentifierCreate());
    PB_INT idx = tr___SystemStreamStart(ident.get(), str("s").get());
    for (const auto &c : cases) {
        SCOPED_TRACE("start returns " + std::to_string(c.start));
        startResult = c.start;
        auto backend = pb::adopt(backendCreate(str("x").get(), nullptr));
        EXPECT_TRUE(trSystemAcceptsMessages());
        EXPECT_EQ(!!trSystemAcceptsHighVolumeMessages(), !(c.start & TR_BACKEND_FLAG_IGNORE_HIGH_VOLUME_MESSAGES));
        calls.clear();
        tr___SystemStreamMessage(idx, PB_FALSE, nullptr, str("ordinary").get());
        tr___SystemStreamMessage(idx, PB_TRUE, nullptr, str("high").get());
        std::vector<std::string> expected;
        if (c.ordinary) expected.push_back("x message");
        if (c.highVolume) expected.push_back("x message");
        EXPECT_EQ(functions(), expected);
        backend = nullptr;
    }
    tr___SystemStreamEnd(idx);
}

TEST_F(TrBackendTest, AfterTheOnlyBackendIsReleasedNothingIsDelivered)
{
    auto ident = pb::adopt(pbIdentifierCreate());
    PB_INT idx = tr___SystemStreamStart(ident.get(), str("s").get());
    auto backend = pb::adopt(backendCreate(nullptr, nullptr));  // a null closure is passed as null
    EXPECT_EQ(functions().front(), "null start");
    EXPECT_TRUE(trSystemAcceptsMessages());
    backend = nullptr;
    EXPECT_FALSE(trSystemAcceptsMessages());
    EXPECT_FALSE(trSystemAcceptsHighVolumeMessages());
    calls.clear();
    tr___SystemStreamMessage(idx, PB_FALSE, nullptr, str("lost").get());
    tr___SystemStreamEnd(idx);
    EXPECT_TRUE(calls.empty());
}

using TrBackendImpDeathTest = TrBackendImpTest;

TEST_F(TrBackendImpDeathTest, EveryFunctionIsRequired)
{
    const char *names[] = {"startFunc",          "endFunc",           "timeSyncFunc",         "streamStartFunc",
                           "streamEndFunc",      "streamSetPropertyFunc", "streamDelPropertyFunc",
                           "streamMessageFunc",  "streamSetLinkFunc", "streamDelLinkFunc",    "toolSpecificDataFunc"};
    for (int missing = 0; missing < 11; ++missing) {
        SCOPED_TRACE(names[missing]);
        auto create = [missing] {
            auto pick = [missing](int i, auto f) { return i == missing ? nullptr : f; };
            trBackend *b = trBackendCreate(pick(0, onStart), pick(1, onEnd), pick(2, onTimeSync), pick(3, onStreamStart),
                                           pick(4, onStreamEnd), pick(5, onSetProperty), pick(6, onDelProperty),
                                           pick(7, onMessage), pick(8, onSetLink), pick(9, onDelLink),
                                           pick(10, onToolData), nullptr, nullptr);
            (void)b;
        };
        EXPECT_DEATH(create(), pbtest::abortReport("source/tr/tr_backend_imp", names[missing]));
    }
}

struct CheckCase {
    const char *expression;
    std::function<void(tr___BackendImp *)> call;
};

TEST_F(TrBackendImpDeathTest, WrappersCheckWhatTheSystemPasses)
{
    auto imp = makeImp(nullptr);
    const CheckCase cases[] = {
        {"imp", [](tr___BackendImp *) { tr___BackendImpEnd(nullptr); }},
        {"imp", [](tr___BackendImp *) { tr___BackendImpStreamEnd(nullptr, 0, 0); }},
        {"ident", [](tr___BackendImp *i) { tr___BackendImpStart(i, nullptr); }},
        {"timestamp >= 0", [](tr___BackendImp *i) { tr___BackendImpTimeSync(i, -1, pb::adopt(pbTimeNow()).get(), 0); }},
        {"tm", [](tr___BackendImp *i) { tr___BackendImpTimeSync(i, 0, nullptr, 0); }},
        {"utcOffset >= -86400 && utcOffset <= 86400",
         [](tr___BackendImp *i) { tr___BackendImpTimeSync(i, 0, pb::adopt(pbTimeNow()).get(), 86401); }},
        {"utcOffset >= -86400 && utcOffset <= 86400",
         [](tr___BackendImp *i) { tr___BackendImpTimeSync(i, 0, pb::adopt(pbTimeNow()).get(), -86401); }},
        {"idx >= 0",
         [](tr___BackendImp *i) { tr___BackendImpStreamStart(i, 0, -1, pb::adopt(pbIdentifierCreate()).get(), str("t").get()); }},
        {"ident", [](tr___BackendImp *i) { tr___BackendImpStreamStart(i, 0, 0, nullptr, str("t").get()); }},
        {"title", [](tr___BackendImp *i) { tr___BackendImpStreamStart(i, 0, 0, pb::adopt(pbIdentifierCreate()).get(), nullptr); }},
        {"timestamp >= 0", [](tr___BackendImp *i) { tr___BackendImpStreamEnd(i, -5, 0); }},
        {"idx >= 0", [](tr___BackendImp *i) { tr___BackendImpStreamEnd(i, 0, -1); }},
        {"prop", [](tr___BackendImp *i) { tr___BackendImpStreamSetProperty(i, 0, 0, nullptr, pb::adopt(trPropertyValueCreateInt(1)).get()); }},
        {"value", [](tr___BackendImp *i) { tr___BackendImpStreamSetProperty(i, 0, 0, str("p").get(), nullptr); }},
        {"prop", [](tr___BackendImp *i) { tr___BackendImpStreamDelProperty(i, 0, 0, nullptr); }},
        {"text", [](tr___BackendImp *i) { tr___BackendImpStreamMessage(i, 0, 0, PB_FALSE, nullptr, nullptr); }},
        {"sourceIdx >= 0", [](tr___BackendImp *i) { tr___BackendImpStreamSetLink(i, 0, -1, nullptr, 0, nullptr, 1); }},
        {"destIdx >= 0", [](tr___BackendImp *i) { tr___BackendImpStreamSetLink(i, 0, 0, nullptr, -1, nullptr, 1); }},
        {"trLinkFlagsValid( linkFlags )", [](tr___BackendImp *i) { tr___BackendImpStreamSetLink(i, 0, 0, nullptr, 1, nullptr, 3); }},
        {"trLinkFlagsValid( linkFlags )", [](tr___BackendImp *i) { tr___BackendImpStreamSetLink(i, 0, 0, nullptr, 1, nullptr, 8); }},
        {"annotation", [](tr___BackendImp *i) { tr___BackendImpStreamDelLink(i, 0, 0, nullptr); }},
        {"idx >= 0", [](tr___BackendImp *i) { tr___BackendImpStreamDelLink(i, 0, -2, str("a").get()); }},
        {"pbNameCamelCaseOk( toolIdentifier, PB_TRUE )",
         [](tr___BackendImp *i) { tr___BackendImpToolSpecificData(i, str("Qjwo").get(), str("trLive").get(), nullptr); }},
        {"pbNameCamelCaseOk( function, PB_TRUE )",
         [](tr___BackendImp *i) { tr___BackendImpToolSpecificData(i, str("qjwo").get(), str("tr live").get(), nullptr); }},
        {"toolIdentifier", [](tr___BackendImp *i) { tr___BackendImpToolSpecificData(i, nullptr, str("trLive").get(), nullptr); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_DEATH(c.call(imp.get()), pbtest::abortReport("source/tr/tr_backend_imp", c.expression));
    }
    EXPECT_TRUE(calls.empty());
}

}  // namespace
