/* The remote execution function table, the peer and the "systemUpdate" function: registration by
   name (unique while the handle lives), peers made outside the table's monitor, each peer
   operation reaching its task, and the update a peer starts. */
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_boxed_unique.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_store_address.h"
#include "support/pb_test_support.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"
#include "zna_admin/function/zna_admin_function_system_update.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend_private.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend_system_update_private.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_rexec_function_test {
namespace {

using znatest::str;

/* What a fake task saw: the operation's name and its argument's address. */
struct Calls {
    // Entry i here belongs with entry i of arguments: record pushes to both, so the two vectors
    // stay of one length and can be compared side by side.
    std::vector<std::string> names;
    // Bare addresses without a reference, for comparison only; the object may be gone by the time
    // a test looks. nullptr marks an operation that takes no argument.
    std::vector<const void *> arguments;
};
// Shared by the fakes, which are plain functions and have no other place to report to. It keeps
// its entries from one test to the next, so a test that compares it must empty it first.
Calls calls;

void record(const char *name, const void *argument = nullptr)
{
    calls.names.push_back(name);
    calls.arguments.push_back(argument);
}

void fakeAnchor(pbObj *, trAnchor *anchor) { record("traceCompleteAnchor", anchor); }
PB_BOOL fakeEnd(pbObj *)
{
    record("end");
    return PB_TRUE;
}
// A negative value that no default would give: the test sees -3 again only if the peer hands the
// task's result on unchanged.
PB_INT fakeEndResult(pbObj *)
{
    record("endResult");
    return -3;
}
void fakeEndAdd(pbObj *, pbSignalable *sigb) { record("endAddSignalable", sigb); }
void fakeEndDel(pbObj *, pbSignalable *sigb) { record("endDelSignalable", sigb); }
// Returns a new string that the receiver owns; the test adopts what the peer passes on. The length
// -1 takes the C string up to its terminator, so all of "line" arrives.
pbString *fakeOutput(pbObj *)
{
    record("output");
    return pbStringCreateFromCstr("line", -1);
}
void fakeOutputAdd(pbObj *, pbAlertable *alb) { record("outputAddAlertable", alb); }
void fakeOutputDel(pbObj *, pbAlertable *alb) { record("outputDelAlertable", alb); }
PB_BOOL fakeWrite(pbObj *, pbBuffer *data)
{
    record("write", data);
    return PB_TRUE;
}
void fakeAbort(pbObj *) { record("abort"); }

// The order of the functions matters and the compiler can't check all of it: fakeEndAdd and
// fakeEndDel have the same signature, as do fakeOutputAdd and fakeOutputDel. Swapped, they would
// still compile, and only the names in calls would show it.
znaAdminRexecFunctionPeer *fakePeer(pbObj *backend)
{
    return znaAdminRexecFunctionPeerCreate(backend, fakeAnchor, fakeEnd, fakeEndResult, fakeEndAdd, fakeEndDel,
                                           fakeOutput, fakeOutputAdd, fakeOutputDel, fakeWrite, fakeAbort);
}

/* The create-peer function of the tests: a peer whose backend is the parameters store; for the
   name "nested" it first makes a peer of "inner" itself, which the table's monitor would forbid. */
pbStore *lastParameters = nullptr;
// Not retained, unlike lastParameters: good for comparing addresses, not for use. It is
// overwritten on each call of createFakePeer, so null after a start means that the registration
// had no closure.
pbObj *lastClosure = nullptr;

// Notes closure and parameters before it decides anything, so a refused start is recorded too.
// "refuse" and "nested" count by being present; their values are not read.
znaAdminRexecFunctionPeer *createFakePeer(pbObj *closure, pbStore *parameters)
{
    lastClosure = closure;
    // The reference taken here keeps the store readable after the peer made from it is gone, which
    // the test of the empty store relies on. It stays until the next start, or until a test
    // replaces it with null.
    pb::replace(&lastParameters, pbStoreRetain(parameters));
    if (pbStoreHasValueCstr(parameters, "refuse", -1)) return nullptr;
    if (pbStoreHasValueCstr(parameters, "nested", -1)) {
        // The inner start passes no parameters, so its createFakePeer call sees neither "nested"
        // nor "refuse" and the recursion ends after one level. It also leaves the inner, empty
        // store in lastParameters; the outer call goes on with its own argument.
        auto inner = pb::adopt(znaAdmin___RexecFunctionBackendTryCreatePeer(str("inner").get(), nullptr));
        if (!inner) return nullptr;
    }
    // With the store itself as backend, a test can ask the peer for its backend and compare
    // addresses to see which parameters reached the function.
    return fakePeer(pbStoreObj(parameters));
}

// Starts a function by name as the server side would, through the table. The result owns the peer;
// it is empty both for a name that isn't registered and for a function that refuses, so a test
// must know which of the two it provokes.
pb::Ref<znaAdminRexecFunctionPeer> peerOf(const char *name, pbStore *parameters)
{
    return pb::adopt(znaAdmin___RexecFunctionBackendTryCreatePeer(str(name).get(), parameters));
}

// The inner block is the life of the first registration: the handle is adopted at its start and
// released at its end, and the same name is looked up before and after. The peer is declared after
// the handle and so is released before it.
TEST(ZnaAdminRexecFunctionTest, TableFindsRegisteredNamesWhileTheHandleLives)
{
    auto closure = pb::adopt(pbBoxedUniqueCreate());
    auto params = pb::adopt(pbStoreCreate());
    // One entry, so that this store can be told from the empty one: the length 0 checked further
    // down can't be left over from the start with these parameters.
    pbStoreSetValueCstr(params.ptr(), "key", -1, str("value").get());
    {
        auto backend = pb::adopt(
            znaAdminRexecFunctionBackendCreateCstr("test", -1, createFakePeer, pbBoxedUniqueObj(closure.get())));
        auto peer = peerOf("test", params.get());
        ASSERT_TRUE(peer);
        EXPECT_EQ(lastClosure, pbBoxedUniqueObj(closure.get()));
        // Compares identity, not content: the store given to the start is the very object the
        // create-peer function received. The backend comes back as a reference of its own, which
        // the adopt releases.
        EXPECT_EQ(pb::adopt(znaAdminRexecFunctionPeerBackend(peer.get())).obj(), pbStoreObj(params.get()));
        // Names are exact: case and length count.
        EXPECT_FALSE(peerOf("Test", params.get()));
        EXPECT_FALSE(peerOf("test ", params.get()));
        // A start without parameters sees an empty store.
        EXPECT_TRUE(peerOf("test", nullptr));
        EXPECT_EQ(pbStoreLength(lastParameters), 0);
        // A refusal is null.
        auto refuse = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(refuse.ptr(), "refuse", -1, str("1").get());
        EXPECT_FALSE(peerOf("test", refuse.get()));
    }
    // A lookup after the release yields null rather than an abort, so asking for an unknown name
    // is an ordinary outcome, not misuse.
    EXPECT_FALSE(peerOf("test", params.get()));
    // Released, the name can be registered again, here without a closure.
    auto again = pb::adopt(znaAdminRexecFunctionBackendCreate(str("test").get(), createFakePeer, nullptr));
    // The variable again is never read, but it must stay: it holds the registration, and without
    // it the name would be free once more and this start would fail.
    EXPECT_TRUE(peerOf("test", params.get()));
    EXPECT_EQ(lastClosure, nullptr);
    // Drops the reference held by the global, which would otherwise keep the store alive past the
    // end of the test.
    pb::replace(&lastParameters, nullptr);
}

/* The create-peer function runs outside the table's monitor: it may make a peer itself. */
TEST(ZnaAdminRexecFunctionTest, CreatePeerRunsOutsideTheMonitor)
{
    // Both names must be registered before the start. The path is "nestedOuter", createFakePeer, a
    // second lookup for "inner", createFakePeer again with an empty store; if the inner start
    // fails, the outer one returns null and the expectation below fails.
    auto outer = pb::adopt(znaAdminRexecFunctionBackendCreateCstr("nestedOuter", -1, createFakePeer, nullptr));
    auto inner = pb::adopt(znaAdminRexecFunctionBackendCreateCstr("inner", -1, createFakePeer, nullptr));
    auto params = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(params.ptr(), "nested", -1, str("1").get());
    EXPECT_TRUE(peerOf("nestedOuter", params.get()));
    pb::replace(&lastParameters, nullptr);
}

TEST(ZnaAdminRexecFunctionTest, PeerPassesEachOperationOn)
{
    // Any object will do as backend, since the fakes ignore that parameter.
    auto backend = pb::adopt(pbBoxedUniqueCreate());
    auto peer = pb::adopt(fakePeer(pbBoxedUniqueObj(backend.get())));
    auto trace = pb::adopt(trStreamCreateCstr("TEST", -1));
    auto anchor = pb::adopt(trAnchorCreate(trace.get(), 9));
    auto signal = pb::adopt(pbSignalCreate());
    auto sigb = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
    auto alb = pb::adopt(pbAlertableCreateWithSignal(signal.get()));
    auto data = pb::adopt(pbBufferCreate());
    // Clears what earlier tests may have recorded, as the comparisons below expect exactly ten
    // entries.
    calls = {};
    znaAdminRexecFunctionPeerTraceCompleteAnchor(peer.get(), anchor.get());
    EXPECT_TRUE(znaAdminRexecFunctionPeerEnd(peer.get()));
    EXPECT_EQ(znaAdminRexecFunctionPeerEndResult(peer.get()), -3);
    znaAdminRexecFunctionPeerEndAddSignalable(peer.get(), sigb.get());
    znaAdminRexecFunctionPeerEndDelSignalable(peer.get(), sigb.get());
    EXPECT_EQ(pbtest::utf8(pb::adopt(znaAdminRexecFunctionPeerOutput(peer.get())).get()), "line");
    znaAdminRexecFunctionPeerOutputAddAlertable(peer.get(), alb.get());
    znaAdminRexecFunctionPeerOutputDelAlertable(peer.get(), alb.get());
    EXPECT_TRUE(znaAdminRexecFunctionPeerWrite(peer.get(), data.get()));
    znaAdminRexecFunctionPeerOutputAbort(peer.get());
    EXPECT_EQ(calls.names, (std::vector<std::string>{"traceCompleteAnchor", "end", "endResult", "endAddSignalable",
                                                     "endDelSignalable", "output", "outputAddAlertable",
                                                     "outputDelAlertable", "write", "abort"}));
    // Lines up with the names above: the null entries at indexes 1, 2, 5 and 9 are "end",
    // "endResult", "output" and "abort". The other six must carry the caller's own objects, not
    // copies.
    EXPECT_EQ(calls.arguments, (std::vector<const void *>{anchor.get(), nullptr, nullptr, sigb.get(), sigb.get(),
                                                          nullptr, alb.get(), alb.get(), data.get(), nullptr}));
    trAnchorComplete(pb::adopt(trAnchorCreate(trace.get(), 9)).get(), trace.get());
}

/* "systemUpdate" is registered at start-up: the single-shot update for the initiator, or for
   none when the parameters do not restore; its peer takes no input. */
TEST(ZnaAdminRexecFunctionTest, SystemUpdatePeerRunsTheSingleShot)
{
    const std::string dir = znatest::tempDirectory("zna_rexec_update");
    // The stub stands in for the real command below the test's system root. It appends its
    // arguments to the log, so both rounds stay visible, prints one line for the peer's output and
    // exits with 0, the value expected as end result. Mode 0755 makes it executable.
    znatest::writeFile(znatest::systemRoot() + "/usr/bin/systemctl",
                       "#!/bin/sh\necho \"$*\" >> " + dir + "/log\necho 'zentrelad replaced'\nexit 0\n", 0755);
    auto named = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(named.ptr(), "initiator", -1, str("zentrelad").get());
    auto empty = pb::adopt(pbStoreCreate());
    for (pbStore *parameters : {named.get(), empty.get()}) {
        auto peer = peerOf("systemUpdate", parameters);
        ASSERT_TRUE(peer);
        EXPECT_FALSE(znaAdminRexecFunctionPeerWrite(peer.get(), pb::adopt(pbBufferCreateFromBytesCopy("x", 1)).get()));
        auto end = pb::adopt(pbSignalCreate());
        auto sigb = pb::adopt(pbSignalableCreateWithSignal(end.get()));
        // The update is already running and may have ended before this call. The wait below then
        // succeeds only if adding to an ended peer raises the signal, so both orders are accepted.
        znaAdminRexecFunctionPeerEndAddSignalable(peer.get(), sigb.get());
        ASSERT_TRUE(pbSignalWaitTimed(end.get(), pbtest::waitBoundMs));
        EXPECT_TRUE(znaAdminRexecFunctionPeerEnd(peer.get()));
        EXPECT_EQ(znaAdminRexecFunctionPeerEndResult(peer.get()), 0);
        // Read after the end on purpose: queued lines outlive the function. Output gives null once
        // the queue is empty, which ends the loop.
        std::vector<std::string> lines;
        while (auto line = pb::adopt(znaAdminRexecFunctionPeerOutput(peer.get()))) lines.push_back(pbtest::utf8(line.get()));
        // The first line is the update's own report of the command it runs, the second is what the
        // stub printed.
        EXPECT_EQ(lines, (std::vector<std::string>{"systemctl start zentrelad-update", "zentrelad replaced"}));
        auto update = pb::adopt(znaAdminRexecFunctionPeerBackend(peer.get()));
        EXPECT_TRUE(znaAdminFunctionSystemUpdateFrom(update.get()));
    }
    // One line for each of the two rounds: neither started the command twice, and a missing
    // initiator made no difference to it.
    EXPECT_EQ(znatest::readFile(dir + "/log"), "start zentrelad-update\nstart zentrelad-update\n");
}

// One misuse: the source path without extension and the text of the check that must fail, both
// expected in the abort report, and the call that provokes it.
struct DeathCase {
    const char *file;
    const char *expression;
    std::function<void()> call;
};

// EXPECT_DEATH runs each call in a child process, so nothing a case does to the global table
// reaches the next case. The lambdas capture the test's locals by reference, which is fine because
// they run before this returns.
void expectDeaths(const std::vector<DeathCase> &cases)
{
    for (const DeathCase &c : cases)
        EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

constexpr const char kTable[] = "source/zna_admin/rexec/zna_admin_rexec_function_backend_table";
constexpr const char kBackend[] = "source/zna_admin/rexec/zna_admin_rexec_function_backend";
constexpr const char kPeer[] = "source/zna_admin/rexec/zna_admin_rexec_function_peer";
constexpr const char kUpdateBackend[] = "source/zna_admin/rexec/zna_admin_rexec_function_backend_system_update";

TEST(ZnaAdminRexecFunctionDeathTest, RegistrationMisuseAborts)
{
    auto name = str("deathName");
    // Creating the implementation object does not register it: imp and other share a name without
    // tripping the duplicate check, and the cases below add or delete them by hand.
    auto imp = pb::adopt(znaAdmin___RexecFunctionBackendImpCreate(name.get(), createFakePeer, nullptr));
    auto other = pb::adopt(znaAdmin___RexecFunctionBackendImpCreate(name.get(), createFakePeer, nullptr));
    auto *table = znaAdmin___RexecFunctionBackendTableGlobal();
    expectDeaths({
        {kBackend, "createPeerFunc", [&] { znaAdminRexecFunctionBackendCreate(name.get(), nullptr, nullptr); }},
        {kBackend, "functionName", [&] { znaAdminRexecFunctionBackendCreate(nullptr, createFakePeer, nullptr); }},
        {kBackend, "functionName",
         [&] { znaAdminRexecFunctionBackendCreateCstr(nullptr, -1, createFakePeer, nullptr); }},
        {kTable, "!pbDictHasStringKey( tb->dict, functionName )",
         [&] {
             // The first handle needs a variable; released at once, it would free the name and the
             // second registration would go through.
             auto first = pb::adopt(znaAdminRexecFunctionBackendCreate(name.get(), createFakePeer, nullptr));
             znaAdminRexecFunctionBackendCreate(name.get(), createFakePeer, nullptr);
         }},
        {kTable, "haveBe == be",
         [&] {
             // The table now holds imp under "deathName", so deleting other finds the right name
             // with the wrong object. The next case deletes imp without adding it and fails the
             // same check because nothing is stored.
             znaAdmin___RexecFunctionBackendTableAdd(table, imp.get());
             znaAdmin___RexecFunctionBackendTableDel(table, other.get());
         }},
        {kTable, "haveBe == be", [&] { znaAdmin___RexecFunctionBackendTableDel(table, imp.get()); }},
        {kTable, "tb", [&] { znaAdmin___RexecFunctionBackendTableAdd(nullptr, imp.get()); }},
        {kTable, "tb", [&] { znaAdmin___RexecFunctionBackendTableDel(nullptr, imp.get()); }},
        {kTable, "tb", [&] { znaAdmin___RexecFunctionBackendTableLookup(nullptr, name.get()); }},
        {kTable, "be", [&] { znaAdmin___RexecFunctionBackendTableAdd(table, nullptr); }},
        {kTable, "be", [&] { znaAdmin___RexecFunctionBackendTableDel(table, nullptr); }},
        {kTable, "function", [&] { znaAdmin___RexecFunctionBackendTryCreatePeer(nullptr, nullptr); }},
    });
}

/* Each null argument of the peer's creation names itself, in the order of the fields. */
TEST(ZnaAdminRexecFunctionDeathTest, PeerCreationNamesTheMissingArgument)
{
    auto backend = pb::adopt(pbBoxedUniqueCreate());
    pbObj *obj = pbBoxedUniqueObj(backend.get());
    expectDeaths({
        {kPeer, "backend",
         [&] {
             // Everything is null here, yet the report must name "backend": that pins it as the
             // first check.
             znaAdminRexecFunctionPeerCreate(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr);
         }},
        {kPeer, "traceCompleteAnchorFunc",
         [&] {
             // From here each case supplies one argument more than the last and leaves the rest
             // null, so the first missing one must be reported. With obj alone it is
             // traceCompleteAnchorFunc; with obj and fakeAnchor it is endFunc.
             znaAdminRexecFunctionPeerCreate(obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr);
         }},
        {kPeer, "endFunc",
         [&] {
             znaAdminRexecFunctionPeerCreate(obj, fakeAnchor, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr);
         }},
        {kPeer, "endResultFunc",
         [&] {
             znaAdminRexecFunctionPeerCreate(obj, fakeAnchor, fakeEnd, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr);
         }},
        {kPeer, "endAddSignalableFunc",
         [&] {
             znaAdminRexecFunctionPeerCreate(obj, fakeAnchor, fakeEnd, fakeEndResult, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr);
         }},
        {kPeer, "endDelSignalableFunc",
         [&] {
             znaAdminRexecFunctionPeerCreate(obj, fakeAnchor, fakeEnd, fakeEndResult, fakeEndAdd, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr);
         }},
        {kPeer, "outputFunc",
         [&] {
             znaAdminRexecFunctionPeerCreate(obj, fakeAnchor, fakeEnd, fakeEndResult, fakeEndAdd, fakeEndDel, nullptr,
                                             nullptr, nullptr, nullptr, nullptr);
         }},
        {kPeer, "outputAddAlertableFunc",
         [&] {
             znaAdminRexecFunctionPeerCreate(obj, fakeAnchor, fakeEnd, fakeEndResult, fakeEndAdd, fakeEndDel,
                                             fakeOutput, nullptr, nullptr, nullptr, nullptr);
         }},
        {kPeer, "outputDelAlertableFunc",
         [&] {
             znaAdminRexecFunctionPeerCreate(obj, fakeAnchor, fakeEnd, fakeEndResult, fakeEndAdd, fakeEndDel,
                                             fakeOutput, fakeOutputAdd, nullptr, nullptr, nullptr);
         }},
        {kPeer, "writeFunc",
         [&] {
             znaAdminRexecFunctionPeerCreate(obj, fakeAnchor, fakeEnd, fakeEndResult, fakeEndAdd, fakeEndDel,
                                             fakeOutput, fakeOutputAdd, fakeOutputDel, nullptr, nullptr);
         }},
        {kPeer, "abortFunc",
         [&] {
             // The only case with a single null: all the earlier checks pass and the last one must
             // still catch it.
             znaAdminRexecFunctionPeerCreate(obj, fakeAnchor, fakeEnd, fakeEndResult, fakeEndAdd, fakeEndDel,
                                             fakeOutput, fakeOutputAdd, fakeOutputDel, fakeWrite, nullptr);
         }},
        {kPeer, "peer", [&] { znaAdminRexecFunctionPeerEnd(nullptr); }},
        {kPeer, "peer", [&] { znaAdminRexecFunctionPeerWrite(nullptr, nullptr); }},
    });
}

/* The wrappers check the task object and their argument before the task's cast, which refuses an
   object of another sort. */
TEST(ZnaAdminRexecFunctionDeathTest, SystemUpdateWrappersCheckTheirArguments)
{
    auto notAnUpdate = pb::adopt(pbBoxedUniqueCreate());
    // Borrowed from notAnUpdate, which must outlive it. It is not null but not an update either,
    // so it passes the wrappers' null check and would fail the cast; a report naming "anchor" or
    // "sigb" therefore shows that the argument was checked before the cast.
    pbObj *obj = pbBoxedUniqueObj(notAnUpdate.get());
    auto trace = pb::adopt(trStreamCreateCstr("TEST", -1));
    auto anchor = pb::adopt(trAnchorCreate(trace.get(), 9));
    auto signal = pb::adopt(pbSignalCreate());
    auto sigb = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
    auto alb = pb::adopt(pbAlertableCreateWithSignal(signal.get()));
    auto data = pb::adopt(pbBufferCreate());
    expectDeaths({
        {kUpdateBackend, "backend", [&] { znaAdmin___RexecFunctionBackendSystemUpdateTraceCompleteAnchor(nullptr, anchor.get()); }},
        {kUpdateBackend, "anchor", [&] { znaAdmin___RexecFunctionBackendSystemUpdateTraceCompleteAnchor(obj, nullptr); }},
        {kUpdateBackend, "backend", [&] { znaAdmin___RexecFunctionBackendSystemUpdateEnd(nullptr); }},
        {kUpdateBackend, "backend", [&] { znaAdmin___RexecFunctionBackendSystemUpdateEndResult(nullptr); }},
        {kUpdateBackend, "backend", [&] { znaAdmin___RexecFunctionBackendSystemUpdateEndAddSignalable(nullptr, sigb.get()); }},
        {kUpdateBackend, "sigb", [&] { znaAdmin___RexecFunctionBackendSystemUpdateEndAddSignalable(obj, nullptr); }},
        {kUpdateBackend, "sigb", [&] { znaAdmin___RexecFunctionBackendSystemUpdateEndDelSignalable(obj, nullptr); }},
        {kUpdateBackend, "backend", [&] { znaAdmin___RexecFunctionBackendSystemUpdateOutput(nullptr); }},
        {kUpdateBackend, "alb", [&] { znaAdmin___RexecFunctionBackendSystemUpdateOutputAddAlertable(obj, nullptr); }},
        {kUpdateBackend, "alb", [&] { znaAdmin___RexecFunctionBackendSystemUpdateOutputDelAlertable(obj, nullptr); }},
        {kUpdateBackend, "backend", [&] { znaAdmin___RexecFunctionBackendSystemUpdateWrite(nullptr, data.get()); }},
        {kUpdateBackend, "data", [&] { znaAdmin___RexecFunctionBackendSystemUpdateWrite(obj, nullptr); }},
        {kUpdateBackend, "backend", [&] { znaAdmin___RexecFunctionBackendSystemUpdateAbort(nullptr); }},
    });
    // Of another sort, the task's checked cast refuses it.
    EXPECT_DEATH(znaAdmin___RexecFunctionBackendSystemUpdateEnd(obj), "ABNORMAL PROGRAM TERMINATION");
    trAnchorComplete(anchor.get(), trace.get());
}

}  // namespace
}  // namespace zna_admin_rexec_function_test
