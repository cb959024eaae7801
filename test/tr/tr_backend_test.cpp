/* Trace backends: the record's call wrappers (arguments and closure passed through, start flags
   masked, the checks that abort), and the handle's registration protocol with the trace system:
   replacement of a predecessor within one creation, release, the accept flags. */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/tr_backend.h"
#include "tr/tr_backend_internal.h"
#include "tr/tr_backend_private.h"
#include "tr/tr_property_value.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_system.h"
#include "tr/tr_system_private.h"
#include "tr/tr_test_support.h"

namespace tr_backend_test {

namespace {

using trtest::RecordingBackend;
using trtest::str;

/* A record whose functions do nothing, for what needs a record but no registration. */
pb::Ref<tr___BackendImp> idleRecord(pbObj *closure)
{
    // The lambdas capture nothing and so convert to plain function pointers. They are passed by
    // position: start, end, timeSync, streamStart, streamEnd, setProperty, delProperty, message,
    // setLink, delLink, tool data, then the closure. adopt takes over the reference that the
    // creation returns.
    return pb::adopt(tr___BackendImpCreate(
        [](pbObj *, pbIdentifier *) -> PB_INT { return 0; }, [](pbObj *) {},
        [](pbObj *, PB_INT, pbTime *, PB_INT) {}, [](pbObj *, PB_INT, PB_INT, pbIdentifier *, pbString *) {},
        [](pbObj *, PB_INT, PB_INT) {}, [](pbObj *, PB_INT, PB_INT, pbString *, trPropertyValue *) {},
        [](pbObj *, PB_INT, PB_INT, pbString *) {}, [](pbObj *, PB_INT, PB_INT, PB_BOOL, pbBuffer *, pbString *) {},
        [](pbObj *, PB_INT, PB_INT, pbString *, PB_INT, pbString *, PB_INT) {},
        [](pbObj *, PB_INT, PB_INT, pbString *) {}, [](pbObj *, pbString *, pbString *, pbBuffer *) {}, closure));
}

// Calls the wrappers on the record directly and not through the trace system, so index 0 needs no
// real stream and the timestamps can be small numbers that are easy to recognise.
TEST(TrBackendImpTest, WrappersPassEveryArgumentToTheBackendsFunctions)
{
    RecordingBackend backend;
    tr___BackendImp *imp = backend.handle()->imp;
    // Registration has already logged lines such as start and timeSync; they must not stand before
    // the expected ones.
    backend.clear();
    auto ident = pb::adopt(pbIdentifierCreate());
    auto tm = pb::adopt(pbTimeNow());
    auto value = pb::adopt(trPropertyValueCreateInt(17));
    auto payload = pb::adopt(pbBufferCreateFromBytesCopy("ab", 2));
    tr___BackendImpTimeSync(imp, 5, tm.get(), -3600);
    tr___BackendImpStreamStart(imp, 6, 0, ident.get(), str("T").get());
    tr___BackendImpStreamSetProperty(imp, 7, 0, str("p").get(), value.get());
    tr___BackendImpStreamDelProperty(imp, 8, 0, str("p").get());
    tr___BackendImpStreamMessage(imp, 9, 0, PB_FALSE, nullptr, str("hi").get());
    tr___BackendImpStreamMessage(imp, 9, 0, 7, payload.get(), str("hv").get());
    // One annotation is given and one is null: the line has to show "up" in the source's place and
    // "-" in the destination's.
    tr___BackendImpStreamSetLink(imp, 10, 0, str("up").get(), 1, nullptr, 4);
    tr___BackendImpStreamDelLink(imp, 11, 1, str("up").get());
    tr___BackendImpToolSpecificData(imp, str("qjwo").get(), str("trLive").get(), nullptr);
    tr___BackendImpToolSpecificData(imp, str("tr___Tool").get(), str("fn").get(), payload.get());
    tr___BackendImpStreamEnd(imp, 12, 0);
    const std::vector<std::string> expected = {
        "timeSync -3600",
        "streamStart 0 T",
        "setProperty 0 p=17",
        "delProperty 0 p",
        "message 0 hi",
        "message! 0 hv +2",  // any true flag counts as high-volume
        "setLink 0 up 1 - 4",
        "delLink 1 up",
        "tool qjwo trLive",
        "tool tr___Tool fn",
        "streamEnd 0",
    };
    EXPECT_EQ(backend.lines(), expected);
    std::vector<PB_INT> timestamps;
    for (const auto &e : backend.events()) timestamps.push_back(e.timestamp);
    // One timestamp for each call in order; the two tool calls carry none and are recorded as -1.
    EXPECT_EQ(timestamps, (std::vector<PB_INT>{5, 6, 7, 8, 9, 9, 10, 11, -1, -1, 12}));
    // The first event is the timeSync. Its text is compared with that of the same time object, so
    // the result does not depend on the clock.
    EXPECT_EQ(backend.events()[0].time, pbtest::utf8(pb::adopt(pbTimeToString(tm.get())).get()));
}

// Each pair is what the backend's start function returns and what the wrapper passes on, which is
// the two lowest bits: 7 gives 3, 4 gives 0, and -1, with all bits set, gives 3. PB_INT_MIN has
// just its top bit set and gives 0.
TEST(TrBackendImpTest, StartFlagsAreMaskedToTheTwoThatCount)
{
    auto ident = pb::adopt(pbIdentifierCreate());
    const PB_INT results[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {7, 3}, {8, 0}, {-1, 3}, {PB_INT_MIN, 0}};
    for (const auto &r : results) {
        RecordingBackend backend(r[0]);
        // Starts the backend a second time, after its registration, because the wrapper's result
        // is what is tested here.
        EXPECT_EQ(tr___BackendImpStart(backend.handle()->imp, ident.get()), r[1]) << "start returned " << r[0];
    }
}

TEST(TrBackendImpTest, RecordHoldsTheClosureUntilItGoes)
{
    auto closure = str("c1");
    {
        auto imp = idleRecord(pbStringObj(closure.get()));
        // Shared means that somebody besides this test holds the string, which here is the record.
        EXPECT_TRUE(pb::isShared(closure.get()));
        EXPECT_EQ(imp->closure, pbStringObj(closure.get()));
    }
    // The record went with the inner block and has to have given its reference back.
    EXPECT_FALSE(pb::isShared(closure.get()));
    EXPECT_EQ(idleRecord(nullptr)->closure, nullptr);  // a null closure is accepted and passed as null
}

TEST(TrBackendTest, SuccessorRegistersBeforeThePredecessorEndsInOneCreation)
{
    // Declared first, so it outlives both backends, which log into it up to their end call.
    trtest::Journal journal;
    auto a = std::make_unique<RecordingBackend>(0, nullptr, &journal, "a");
    // Lines from a's own registration are left out by counting from here.
    size_t before = journal.lines().size();
    RecordingBackend b(0, a.get(), &journal, "b");
    auto lines = journal.lines();
    std::vector<std::string> creation(lines.begin() + (long)before, lines.end());
    // An assertion that stops the test, since the checks below index the four entries.
    ASSERT_EQ(creation.size(), 4u);
    EXPECT_EQ(creation[0], "b: start");
    // Just the beginning is compared, because the UTC offset that follows depends on the machine's
    // time zone.
    EXPECT_EQ(creation[1].rfind("b: timeSync ", 0), 0u);
    EXPECT_EQ(creation[2], "b: tool qjwo trLive");
    // The end of the predecessor comes last: the successor has been started and brought up to date
    // by then, so no moment passes without a backend.
    EXPECT_EQ(creation[3], "a: end");
    a.reset();  // already unregistered as the predecessor: its release calls nothing
    EXPECT_EQ(journal.lines().size(), before + 4);
    // The release of a must not touch the registration of b, which still receives messages.
    EXPECT_TRUE(trSystemAcceptsMessages());
    b.release();
    EXPECT_EQ(journal.lines().back(), "b: end");
    EXPECT_FALSE(trSystemAcceptsMessages());
}

/* Backends named by their closure (a string) that log to one list; "a" asks, at the message
   "switch", to be replaced by "b". */
struct HandOverLog {
    std::vector<std::string> lines;
    pb::Ref<trBackend> a, b;
};
// The callbacks are plain function pointers without captures, so they reach the log through this
// global. It has to be set before the first backend is made and for as long as one can be called.
HandOverLog *handOverLog = nullptr;

// The cast holds because the closure given to these backends is the object of a pbString, the
// backend's name.
void logLine(pbObj *closure, const std::string &what)
{
    handOverLog->lines.push_back(pbtest::utf8(reinterpret_cast<pbString *>(closure)) + ": " + what);
}

trBackend *handOverBackend(const char *name, trBackend *predecessor)
{
    // This reference ends with the function; the record keeps one of its own for the callbacks.
    auto closure = str(name);
    // A backend with a predecessor is created from inside a callback, while the trace system is
    // delivering an event, and takes the replacing form; the first one is created outside and
    // takes the ordinary form.
    auto create = predecessor ? tr___BackendCreateReplacing : trBackendCreate;
    return create(
        [](pbObj *c, pbIdentifier *) -> PB_INT {
            logLine(c, "start");
            return 0;
        },
        [](pbObj *c) { logLine(c, "end"); }, [](pbObj *c, PB_INT, pbTime *, PB_INT) { logLine(c, "timeSync"); },
        [](pbObj *c, PB_INT, PB_INT, pbIdentifier *, pbString *title) {
            logLine(c, "streamStart " + pbtest::utf8(title));
        },
        [](pbObj *, PB_INT, PB_INT) {}, [](pbObj *, PB_INT, PB_INT, pbString *, trPropertyValue *) {},
        [](pbObj *, PB_INT, PB_INT, pbString *) {},
        [](pbObj *c, PB_INT, PB_INT, PB_BOOL, pbBuffer *, pbString *text) {
            // Logged before the request, so the asking message stands ahead of anything the
            // successor logs.
            logLine(c, "message " + pbtest::utf8(text));
            // The name check confines the request to "a". The new handle is kept in the log
            // because the callback has no other place to return it to.
            if (pbtest::utf8(text) == "switch" && pbtest::utf8(reinterpret_cast<pbString *>(c)) == "a")
                handOverLog->b = pb::adopt(handOverBackend("b", handOverLog->a.get()));
        },
        [](pbObj *, PB_INT, PB_INT, pbString *, PB_INT, pbString *, PB_INT) {},
        [](pbObj *, PB_INT, PB_INT, pbString *) {},
        [](pbObj *c, pbString *, pbString *, pbBuffer *) { logLine(c, "tool"); }, pbStringObj(closure.get()),
        predecessor);
}

/* A backend asks from inside its callback to be replaced: the successor is started and replayed,
   and the asking one ended, before the trace system lets go of its lock, so the event that asked
   is the asking one's last and the next goes to the successor alone. */
TEST(TrBackendTest, HandOverAskedInACallbackTakesEffectAfterThatEvent)
{
    // Declared before the stream and thus destroyed after it. The global points at this local
    // object and is reset at the end of the test.
    HandOverLog log;
    handOverLog = &log;
    // Exists before any backend, so each backend learns of it by replay; that is where the
    // successor's "streamStart S" comes from.
    trtest::SystemStream stream("S");
    log.a = pb::adopt(handOverBackend("a", nullptr));
    // Drops the lines of a's own registration; the expected list starts with the first message.
    log.lines.clear();
    for (const char *text : {"one", "switch", "two"})
        tr___SystemStreamMessage(stream.idx(), PB_FALSE, nullptr, str(text).get());
    // "switch" appears for a alone and "two" for b alone, so no message is lost or delivered
    // twice. The start and replay of b stand before the end of a.
    const std::vector<std::string> expected = {
        "a: message one",   "a: message switch", "b: start", "b: timeSync",
        "b: streamStart S", "b: tool",           "a: end",   "b: message two",
    };
    EXPECT_EQ(log.lines, expected);
    log.a.reset();  // replaced already: its release calls nothing
    EXPECT_EQ(log.lines.size(), expected.size());
    log.b.reset();
    EXPECT_EQ(log.lines.back(), "b: end");
    handOverLog = nullptr;
}

// Runs one backend per row and sends it an ordinary and a high-volume message. Bits above the
// lowest two have no effect: 4 and 8 behave like 0, and 6, which is 4 + 2, behaves like 2.
TEST(TrBackendTest, StartFlagsChooseWhatTheBackendReceives)
{
    const struct {
        PB_INT start;
        bool ordinary, highVolume;  // messages of an unmarked stream that arrive
    } cases[] = {
        {0, true, true}, {1, false, false}, {2, true, false}, {3, false, false}, {4, true, true}, {8, true, true},
        {6, true, false},
    };
    trtest::SystemStream stream("s");
    for (const auto &c : cases) {
        SCOPED_TRACE("start returns " + std::to_string(c.start));
        RecordingBackend backend(c.start);
        // Holds even for start value 1, whose backend receives neither message of this stream: the
        // system as a whole accepts messages while a backend is registered, and what each backend
        // gets is decided separately.
        EXPECT_TRUE(trSystemAcceptsMessages());
        // The double negation turns the PB_BOOL into a bool for the comparison. With start value 1
        // the system accepts high-volume messages although this backend is not given the one sent
        // here.
        EXPECT_EQ(!!trSystemAcceptsHighVolumeMessages(), !(c.start & TR_BACKEND_FLAG_IGNORE_HIGH_VOLUME_MESSAGES));
        // Removes the lines of the registration, the replayed stream among them.
        backend.clear();
        tr___SystemStreamMessage(stream.idx(), PB_FALSE, nullptr, str("ordinary").get());
        tr___SystemStreamMessage(stream.idx(), PB_TRUE, nullptr, str("high").get());
        std::vector<std::string> expected;
        if (c.ordinary) expected.push_back("message " + std::to_string(stream.idx()) + " ordinary");
        if (c.highVolume) expected.push_back("message! " + std::to_string(stream.idx()) + " high");
        EXPECT_EQ(backend.lines(), expected);
    }
}

TEST(TrBackendTest, AfterTheOnlyBackendIsReleasedNothingIsDelivered)
{
    trtest::SystemStream stream("s");
    RecordingBackend backend;
    EXPECT_TRUE(trSystemAcceptsMessages());
    // Drops the handle but keeps the recorder, whose log can still be read to show that nothing
    // more arrives.
    backend.release();
    EXPECT_FALSE(trSystemAcceptsMessages());
    EXPECT_FALSE(trSystemAcceptsHighVolumeMessages());
    // Clears the start and end lines, so that any line found below must come from the two calls
    // that follow.
    backend.clear();
    tr___SystemStreamMessage(stream.idx(), PB_FALSE, nullptr, str("lost").get());
    stream.end();
    EXPECT_TRUE(backend.lines().empty());
}

// Leaves out one function at a time and expects the abort to name that parameter. The names stand
// in parameter order, as the index picks both the name and the argument to be nulled.
TEST(TrBackendImpDeathTest, EveryFunctionIsRequired)
{
    // Each check comes before the backend is made or registered: a fork of this program serves them.
    const char *names[] = {"startFunc",         "endFunc",           "timeSyncFunc",         "streamStartFunc",
                           "streamEndFunc",     "streamSetPropertyFunc", "streamDelPropertyFunc",
                           "streamMessageFunc", "streamSetLinkFunc", "streamDelLinkFunc",    "toolSpecificDataFunc"};
    // Lends its eleven valid function pointers, so that the one replaced by null is the sole fault
    // of a call.
    auto idle = idleRecord(nullptr);
    for (int missing = 0; missing < 11; ++missing) {
        SCOPED_TRACE(names[missing]);
        auto create = [&] {
            // Returns the function unchanged unless its position is the missing one. With missing
            // at 2, the third argument, the time sync function, is null, and the report must name
            // timeSyncFunc.
            auto pick = [missing](int i, auto f) { return i == missing ? nullptr : f; };
            tr___BackendImp *i = idle.get();
            trBackend *b = trBackendCreate(
                pick(0, i->startFunc), pick(1, i->endFunc), pick(2, i->timeSyncFunc), pick(3, i->streamStartFunc),
                pick(4, i->streamEndFunc), pick(5, i->streamSetPropertyFunc), pick(6, i->streamDelPropertyFunc),
                pick(7, i->streamMessageFunc), pick(8, i->streamSetLinkFunc), pick(9, i->streamDelLinkFunc),
                pick(10, i->toolSpecificDataFunc), nullptr, nullptr);
            (void)b;
        };
        EXPECT_DEATH(create(), pbtest::abortReport("source/tr/tr_backend_imp", names[missing]));
    }
}

// One wrapper call that must abort, and the text of the check it must fail. The call gets the idle
// record, which some cases ignore in order to pass null.
struct CheckCase {
    const char *expression;
    std::function<void(tr___BackendImp *)> call;
};

// Each call breaks one rule and is otherwise valid, so the check named is the one that fails. The
// offsets 86401 and -86401 lie one second beyond the allowed day on either side. Link flags 3 (two
// flags at once) and 8 (none of 1, 2 and 4) are refused.
TEST(TrBackendImpDeathTest, WrappersCheckWhatTheSystemPasses)
{
    // Each check comes before the idle record's function: a fork of this program serves them. The
    // identifier is made here, as the random source's lock may be held by a thread a fork leaves behind.
    auto imp = idleRecord(nullptr);
    // A function and not a value, so the time object is made inside the call that needs it.
    auto now = [] { return pb::adopt(pbTimeNow()); };
    auto ident = pb::adopt(pbIdentifierCreate());
    const CheckCase cases[] = {
        {"imp", [](tr___BackendImp *) { tr___BackendImpEnd(nullptr); }},
        {"imp", [](tr___BackendImp *) { tr___BackendImpStreamEnd(nullptr, 0, 0); }},
        {"ident", [](tr___BackendImp *i) { tr___BackendImpStart(i, nullptr); }},
        {"timestamp >= 0", [&](tr___BackendImp *i) { tr___BackendImpTimeSync(i, -1, now().get(), 0); }},
        {"tm", [](tr___BackendImp *i) { tr___BackendImpTimeSync(i, 0, nullptr, 0); }},
        {"utcOffset >= -86400 && utcOffset <= 86400",
         [&](tr___BackendImp *i) { tr___BackendImpTimeSync(i, 0, now().get(), 86401); }},
        {"utcOffset >= -86400 && utcOffset <= 86400",
         [&](tr___BackendImp *i) { tr___BackendImpTimeSync(i, 0, now().get(), -86401); }},
        {"idx >= 0", [&](tr___BackendImp *i) { tr___BackendImpStreamStart(i, 0, -1, ident.get(), str("t").get()); }},
        {"ident", [](tr___BackendImp *i) { tr___BackendImpStreamStart(i, 0, 0, nullptr, str("t").get()); }},
        {"title", [&](tr___BackendImp *i) { tr___BackendImpStreamStart(i, 0, 0, ident.get(), nullptr); }},
        {"timestamp >= 0", [](tr___BackendImp *i) { tr___BackendImpStreamEnd(i, -5, 0); }},
        {"idx >= 0", [](tr___BackendImp *i) { tr___BackendImpStreamEnd(i, 0, -1); }},
        {"prop",
         [](tr___BackendImp *i) {
             // The value is a real one, so that the missing property name is what the check finds.
             tr___BackendImpStreamSetProperty(i, 0, 0, nullptr, pb::adopt(trPropertyValueCreateInt(1)).get());
         }},
        {"value", [](tr___BackendImp *i) { tr___BackendImpStreamSetProperty(i, 0, 0, str("p").get(), nullptr); }},
        {"prop", [](tr___BackendImp *i) { tr___BackendImpStreamDelProperty(i, 0, 0, nullptr); }},
        {"text", [](tr___BackendImp *i) { tr___BackendImpStreamMessage(i, 0, 0, PB_FALSE, nullptr, nullptr); }},
        {"sourceIdx >= 0", [](tr___BackendImp *i) { tr___BackendImpStreamSetLink(i, 0, -1, nullptr, 0, nullptr, 1); }},
        {"destIdx >= 0", [](tr___BackendImp *i) { tr___BackendImpStreamSetLink(i, 0, 0, nullptr, -1, nullptr, 1); }},
        {"trLinkFlagsValid( linkFlags )",
         [](tr___BackendImp *i) { tr___BackendImpStreamSetLink(i, 0, 0, nullptr, 1, nullptr, 3); }},
        {"trLinkFlagsValid( linkFlags )",
         [](tr___BackendImp *i) { tr___BackendImpStreamSetLink(i, 0, 0, nullptr, 1, nullptr, 8); }},
        {"annotation", [](tr___BackendImp *i) { tr___BackendImpStreamDelLink(i, 0, 0, nullptr); }},
        {"idx >= 0", [](tr___BackendImp *i) { tr___BackendImpStreamDelLink(i, 0, -2, str("a").get()); }},
        {"pbNameCamelCaseOk( toolIdentifier, PB_TRUE )",
         [](tr___BackendImp *i) { tr___BackendImpToolSpecificData(i, str("Qjwo").get(), str("trLive").get(), nullptr); }},
        {"pbNameCamelCaseOk( function, PB_TRUE )",
         [](tr___BackendImp *i) { tr___BackendImpToolSpecificData(i, str("qjwo").get(), str("tr live").get(), nullptr); }},
        {"toolIdentifier",
         [](tr___BackendImp *i) { tr___BackendImpToolSpecificData(i, nullptr, str("trLive").get(), nullptr); }},
    };
    for (const auto &c : cases) {
        // Several cases share an expression, such as "imp" or "idx >= 0", so the trace narrows a
        // failure down to that group and not always to one case.
        SCOPED_TRACE(c.expression);
        EXPECT_DEATH(c.call(imp.get()), pbtest::abortReport("source/tr/tr_backend_imp", c.expression));
    }
}

}  // namespace

}  // namespace tr_backend_test
