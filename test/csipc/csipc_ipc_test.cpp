/* The IPC functions and the status observations against a client written apart
   (csipc_ipc_client.py: python's TLS, the shared frame codec, the value codec's Bool and optional
   values of its own): answers equal to what the server reads in-process, the payloads the
   functions refuse, notifies in order with the first before the success answer, the bound on
   observations per session, the end of a session's observations when it closes, and the end
   notifies when the module unloads. */
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/control/cs_control_terminate.h"
#include "cs/control/cs_control_terminate_internal.h"
#include "cs/module/cs_module_backend.h"
#include "cs/object/cs_object.h"
#include "cs/object/cs_object_table.h"
#include "cs/status/cs_status.h"
#include "cs/status/cs_status_items.h"
#include "cs/update/cs_update.h"
#include "cs/update/cs_update_table.h"
#include "csipc/csipc_private.h"
#include "csipc/csipc_test_support.h"
#include "ipc/support/ipc_tls_server_test_support.h"
#include "pb/base/pb_identifier.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace csipc_ipc_test {

namespace {

using csipctest::b;
using csipctest::buf;
using csipctest::Client;
using csipctest::hex;
using csipctest::identifier;
using csipctest::Request;
using csipctest::s;
using csipctest::store;
using csipctest::storeText;
using csipctest::str;

// An empty store gives "ok " with its trailing space, which differs from the outcome "empty" that
// the start, stop and set requests expect.
std::string ok(pbStore *st) { return "ok " + storeText(st); }

// Reads the reporter's status at the moment of the call. An expected line built from it is right
// only if it is built after the change under test and before the next one.
std::string statusText(csStatusReporter *reporter)
{
    auto status = pb::adopt(csStatusReporterStatus(reporter));
    auto items = pb::adopt(csStatusItems(status.get()));
    return storeText(pb::adopt(csStatusItemsStore(items.get())).get());
}

/* "R i <outcome>" for each row's answer, in order. */
std::vector<std::string> answerLines(const std::vector<std::string> &outcomes)
{
    // The index is the request's place in its call and starts at 0 for each call: the outcomes
    // "empty" and "error" become "R 0 empty" and "R 1 error".
    std::vector<std::string> out;
    for (size_t i = 0; i < outcomes.size(); i++) out.push_back("R " + std::to_string(i) + " " + outcomes[i]);
    return out;
}

// The outcome is held without its "R i " prefix, which outcomesOf() adds from the row's position,
// so rows can be added or moved without renumbering.
struct Row {
    Request request;
    std::string outcome;
};

std::vector<std::string> run(Client &client, const std::vector<Row> &rows)
{
    // The rows go out in one call, so an answer's index is the row's index and the result compares
    // directly with outcomesOf().
    std::vector<Request> requests;
    for (const Row &row : rows) requests.push_back(row.request);
    return client.call(requests);
}

std::vector<std::string> outcomesOf(const std::vector<Row> &rows)
{
    std::vector<std::string> out;
    for (const Row &row : rows) out.push_back(row.outcome);
    return answerLines(out);
}

// Counts the session's server object along with the observations, so one session with two
// observations gives 3. The count covers the whole process, including sessions of earlier tests
// that are still ending.
size_t liveObservations()
{
    return pbSortObjects(&csipc___sort_CSIPC___STATUS_SERVER_MODULE) +
           pbSortObjects(&csipc___sort_CSIPC___STATUS_SERVER_OBJECT) + pbSortObjects(&csipc___sort_CSIPC___STATUS_SERVER);
}

// The tests share one server and one set of backends, while each test opens a session of its own.
// Reporter items set by one test are still there for the next, which is why expected statuses are
// read from the reporters instead of written out.
class CsipcIpcTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The sort's backend comes first, because the objects given to the server are of that sort
        // and are made by its callbacks.
        csipctest::registerTestSort();
        csipctest::registerModuleBackend();
        server = new ipctest::TlsServer(objects().get());
    }
    static void TearDownTestSuite()
    {
        // The reverse of the setup: the server goes while the backends its sessions and objects
        // use are still registered.
        delete server;
        server = nullptr;
        csipctest::releaseBackends();
    }
    void SetUp() override
    {
        ASSERT_TRUE(server->up());
        // A test may have hidden the module's status or exchanged the objects, so both are put
        // back before each test.
        csipctest::setModuleStatusShown(true);
        server->setObjects(objects().get());
    }
    // With 1 as the second argument the first name, csipcTestA, gets a status reporter and
    // csipcTestBare gets none.
    static pb::Ref<pbStore> objects() { return csipctest::testObjects({"csipcTestA", "csipcTestBare"}, 1); }

    static ipctest::TlsServer *server;
};

ipctest::TlsServer *CsipcIpcTest::server = nullptr;

TEST_F(CsipcIpcTest, FunctionsAnswerWhatTheServerReads)
{
    // Both statuses get an item before the requests, so that the two status rows compare a real
    // text and not an empty one.
    csStatusReporterSetItemCstrInt(csipctest::moduleReporter(), "csipcLevel", -1, 7);
    csStatusReporterSetItemCstrBool(csipctest::testObjectReporter("csipcTestA"), "csipcUp", -1, PB_TRUE);
    Client client(server->port());
    ASSERT_TRUE(client.connected());
    std::vector<Row> rows;
    // Each module adds five rows: four configurations, with private data varying fastest, then the
    // info. The third module, "csipc", therefore has rows 10 to 14, and row 11 is full = false
    // with private = true, the answer looked up by its index below. Adding a module before it, or
    // another row per module, moves that index.
    for (const char *module : {"cs", "in", "csipc", "nosuchmodule"}) {
        for (const bool full : {false, true})
            for (const bool priv : {false, true})
                rows.push_back({{"csipcModuleConfig", {s(module), b(full), b(priv)}},
                                ok(pb::adopt(csModuleConfigByModuleName(str(module).get(), full, priv)).get())});
        rows.push_back({{"csipcModuleInfo", {s(module)}}, ok(pb::adopt(csModuleInfoByModuleName(str(module).get())).get())});
    }
    rows.push_back({{"csipcModuleStatus", {s("csipc")}}, "ok " + statusText(csipctest::moduleReporter())});
    rows.push_back({{"csipcObjectStatus", {s("csipcTestA")}},
                    "ok " + statusText(csipctest::testObjectReporter("csipcTestA"))});
    // Kept in a variable because two checks read it: the comparison with the in-process values,
    // and the search for the literal answer, which would still fail if both sides dropped the
    // secret.
    const std::vector<std::string> lines = run(client, rows);
    EXPECT_EQ(lines, outcomesOf(rows));
    // The private configuration reaches the session that asked, and nothing else.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "R 11 ok level=short;secret=" + std::string(csipctest::kSecret)),
              lines.end());
}

TEST_F(CsipcIpcTest, PayloadsRefusedAndEdgeCases)
{
    // The flag has to live through the whole test: its identifier is used in refused requests
    // first and in an accepted one at the end.
    auto flag = pb::adopt(csControlTerminateCreate(nullptr));
    auto flagId = pb::adopt(cs___ControlTerminateIdentifier(flag.get()));
    std::string id = pbtest::textOf(pbIdentifierString(flagId.get()));
    std::string lower = id;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // The expected answer to "csipcUpdate" is read from this object with csUpdateCurrent() after
    // the table update, so the row does not depend on what the table held before.
    auto updated = pb::adopt(csUpdateCreate(pb::adopt(pbStoreCreate()).get()));
    csUpdateTableUpdate(updated.ptr());

    const std::vector<Row> rows = {
        // An unloaded module has an empty configuration and no status.
        {{"csipcModuleConfig", {s("nosuchmodule"), b(true), b(false)}}, "ok "},
        {{"csipcModuleStatus", {s("nosuchmodule")}}, "error"},
        {{"csipcModuleInfo", {s("csipc"), hex("00")}}, "error"},
        {{"csipcModuleInfo", {s("no module")}}, "error"},
        {{"csipcModuleConfig", {s("csipc"), b(true)}}, "error"},
        {{"csipcModuleConfig", {}}, "error"},
        // Sort names are upper case; bytes after the second Bool are ignored.
        {{"csipcSortNormalizeConfig", {s("csipc_test_item"), store({"a=1"}), b(true), b(false)}}, "error"},
        {{"csipcSortNormalizeConfig", {s(csipctest::kTestSort), store({"a=1"}), b(true), b(false)}},
         "ok a=1;full=true;normal=true;private=false"},
        {{"csipcSortNormalizeConfig", {s(csipctest::kTestSort), store({"a=1"}), b(true), b(false), hex("0102")}},
         "ok a=1;full=true;normal=true;private=false"},
        {{"csipcSortNormalizeConfig", {s(csipctest::kTestSort), store({"none=1"}), b(false), b(true)}}, "ok "},
        {{"csipcSortNormalizeConfig", {s("CSIPC_NO_SUCH_SORT"), store({}), b(false), b(false)}}, "error"},
        {{"csipcSortNormalizeConfig", {s(csipctest::kTestSort), hex("05")}}, "error"},
        {{"csipcObjectStatus", {s("csipcTestBare")}}, "ok "},
        {{"csipcObjectStatus", {s("csipcNoSuchObject")}}, "error"},
        {{"csipcObjectStatus", {s("no object")}}, "error"},
        {{"csipcObjectStatus", {s("csipcTestA"), hex("00")}}, "error"},
        // Identifiers are upper case only; an unknown one is no flag.
        {{"csipcControlTerminateSetDesired", {s(lower)}}, "error"},
        {{"csipcControlTerminateSetDesired", {s(identifier(1))}}, "error"},
        {{"csipcControlTerminateSetDesired", {s(id), hex("00")}}, "error"},
        {{"csipcUpdate", {store({})}}, ok(pb::adopt(csUpdateCurrent(updated.get())).get())},
        {{"csipcUpdate", {store({}), hex("00")}}, "error"},
        {{"csipcUpdate", {hex("0501")}}, "error"},
    };
    Client client(server->port());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(run(client, rows), outcomesOf(rows));
    // Two of the rows carried this flag's identifier, one in lower case and one with a byte after
    // it. The check has to come before the accepted request, which sets the flag.
    EXPECT_FALSE(csControlTerminateDesired(flag.get())) << "a refused request set the flag";
    EXPECT_EQ(client.ask({"csipcControlTerminateSetDesired", {s(id)}}), answerLines({"empty"}));
    EXPECT_TRUE(csControlTerminateDesired(flag.get()));
}

TEST_F(CsipcIpcTest, PrivateConfigurationNeverReachesATrace)
{
    // Starts before the client connects, so the session is recorded from its beginning.
    trtest::RecordingBackend recording;
    {
        Client client(server->port());
        ASSERT_TRUE(client.connected());
        // Full and private are both true, so the answer holds the secret. This shows that the
        // server handled the text that the trace must not contain.
        EXPECT_EQ(client.ask({"csipcModuleConfig", {s("csipc"), b(true), b(true)}}),
                  answerLines({"ok level=full;secret=" + std::string(csipctest::kSecret)}));
        // The session is closed before the lines are read, so what is traced while it runs is part
        // of the check.
        client.close();
    }
    const std::vector<std::string> lines = recording.lines();
    // Without this check an empty recording would pass the search for the secret below.
    EXPECT_FALSE(trtest::matching(lines, "csipcModuleConfig").empty()) << "the recording saw no request";
    EXPECT_TRUE(trtest::matching(lines, csipctest::kSecret).empty());
}

TEST_F(CsipcIpcTest, ObservationsNotifyInOrder)
{
    csipctest::setModuleStatusShown(true);
    csStatusReporter *module = csipctest::moduleReporter();
    // The items are set before the observations start, so the first notifies have a status to
    // carry.
    csStatusReporterSetItemCstrInt(module, "csipcLevel", -1, 1);
    csStatusReporter *object = csipctest::testObjectReporter("csipcTestA");
    csStatusReporterSetItemCstrBool(object, "csipcUp", -1, PB_TRUE);
    // The fourth observation, "later", names an object that is not configured yet, so its start is
    // answered without a notify. The third names an object without a status and is notified with
    // the sort and "-".
    const std::string a = identifier(0xA), o = identifier(0xB), bare = identifier(0xC), later = identifier(0xD);
    Client client(server->port());
    ASSERT_TRUE(client.connected());

    // Each first notify comes before its success answer.
    EXPECT_EQ(client.call({{"csipcModuleStatusStartObserve", {buf(a), s("csipc")}},
                           {"csipcObjectStatusStartObserve", {buf(o), s("csipcTestA")}},
                           {"csipcObjectStatusStartObserve", {buf(bare), s("csipcTestBare")}},
                           {"csipcObjectStatusStartObserve", {buf(later), s("csipcTestLater")}}}),
              (std::vector<std::string>{"N " + a + " 1 " + statusText(module), "R 0 empty",
                                        "N " + o + " 0 CSIPC_TEST_ITEM " + statusText(object), "R 1 empty",
                                        "N " + bare + " 0 CSIPC_TEST_ITEM -", "R 2 empty", "R 3 empty"}));

    csStatusReporterSetItemCstrInt(module, "csipcLevel", -1, 2);
    // Each change is waited for before the next is made. This fixes the order of the notifies and
    // keeps the reporter's current status equal to the one the notify was made from.
    EXPECT_EQ(client.notifies(1), (std::vector<std::string>{"N " + a + " 1 " + statusText(module)}));
    csStatusReporterSetItemCstrBool(object, "csipcUp", -1, PB_FALSE);
    EXPECT_EQ(client.notifies(1), (std::vector<std::string>{"N " + o + " 0 CSIPC_TEST_ITEM " + statusText(object)}));
    csStatusReporterDelItemCstr(module, "csipcLevel", -1);
    // With the module's one item deleted the notify carries "-" where the items stood; the
    // observation itself goes on, as the stop at the end of the test shows.
    EXPECT_EQ(client.notifies(1), (std::vector<std::string>{"N " + a + " 1 -"}));

    // An object that appears is reported, and its absence when it goes.
    server->setObjects(csipctest::testObjects({"csipcTestA", "csipcTestLater", "csipcTestBare"}, 2).get());
    // csipcTestLater is the second name and 2 names get a reporter, so it has a status, but one
    // without items. The notify therefore names the sort and gives "-" for the status.
    EXPECT_EQ(client.notifies(1), (std::vector<std::string>{"N " + later + " 0 CSIPC_TEST_ITEM -"}));
    server->setObjects(objects().get());
    // Now the sort is "-" too, which tells an object that is gone from one that is there without a
    // status.
    EXPECT_EQ(client.notifies(1), (std::vector<std::string>{"N " + later + " 0 - -"}));

    // A stop ends its own kind only.
    EXPECT_EQ(client.call({{"csipcObjectStatusStopObserve", {buf(a)}}, {"csipcModuleStatusStopObserve", {buf(a)}}}),
              (std::vector<std::string>{"R 0 empty", "N " + a + " 2", "R 1 empty"}));
}

TEST_F(CsipcIpcTest, ObservationEdgeCases)
{
    csStatusReporter *object = csipctest::testObjectReporter("csipcTestA");
    csStatusReporterSetItemCstrInt(object, "csipcLoad", -1, 5);
    const std::string id = identifier(0x51);
    Client client(server->port());
    ASSERT_TRUE(client.connected());
    // Built once for several cases, so the object's status must not change until the cases are
    // done.
    const std::string objectNotify = "N " + id + " 0 CSIPC_TEST_ITEM " + statusText(object);
    // The cases run in order over one session and mostly one identifier, so each begins with what
    // the one before left. The first leaves a module observation, the second replaces it and so
    // expects its end notify first, and the third ends that one in turn. The last leaves an object
    // observation running, which the code after the loop needs. Moving a case changes the lines
    // that others expect.
    struct Case {
        const char *what;
        std::vector<Request> requests;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"a module observation without status reports nothing",
         {{"csipcModuleStatusStartObserve", {buf(id), s("nosuchmodule")}}},
         {"R 0 empty"}},
        {"the same identifier for the other kind ends the first",
         {{"csipcObjectStatusStartObserve", {buf(id), s("csipcTestA")}}},
         {"N " + id + " 2", objectNotify, "R 0 empty"}},
        {"an invalid name ends the observation under the identifier",
         {{"csipcObjectStatusStartObserve", {buf(id), s("no object")}}},
         {"N " + id + " 2", "R 0 error"}},
        {"a stop of an unknown identifier", {{"csipcObjectStatusStopObserve", {buf(identifier(0x52))}}}, {"R 0 empty"}},
        {"a stop with a byte after the identifier",
         {{"csipcModuleStatusStopObserve", {buf(id), hex("00")}}},
         {"R 0 error"}},
        {"a start with a byte after the name",
         {{"csipcModuleStatusStartObserve", {buf(id), s("csipc"), hex("00")}}},
         {"R 0 error"}},
        {"a lower-case identifier",
         {{"csipcModuleStatusStartObserve", {buf("0000000000000000000000000000000a"), s("csipc")}}},
         {"R 0 error"}},
        {"no identifier", {{"csipcModuleStatusStartObserve", {s("csipc")}}}, {"R 0 error"}},
        {"a stop of the wrong kind leaves the observation",
         {{"csipcObjectStatusStartObserve", {buf(id), s("csipcTestA")}},
          {"csipcModuleStatusStopObserve", {buf(id)}}},
         {objectNotify, "R 0 empty", "R 1 empty"}},
    };
    for (const Case &c : cases) EXPECT_EQ(client.call(c.requests), c.lines) << c.what;

    // A module that had no status when its observation started never reports one.
    csipctest::setModuleStatusShown(false);
    // Started while the status is hidden, so the observation begins without one; showing the
    // status again must not wake it.
    const std::string quiet = identifier(0x53);
    EXPECT_EQ(client.ask({"csipcModuleStatusStartObserve", {buf(quiet), s("csipc")}}), answerLines({"empty"}));
    csipctest::setModuleStatusShown(true);
    csStatusReporterSetItemCstrInt(csipctest::moduleReporter(), "csipcLevel", -1, 9);
    // The absence of a notify cannot be waited for. This change, made after the module's, does
    // bring one, and it must be the first to arrive: a notify for the quiet observation would take
    // its place and fail the comparison.
    csStatusReporterSetItemCstrInt(object, "csipcLoad", -1, 6);
    EXPECT_EQ(client.notifies(1), (std::vector<std::string>{"N " + id + " 0 CSIPC_TEST_ITEM " + statusText(object)}));
    // The end notify shows that the quiet observation was still running and had not simply been
    // dropped.
    EXPECT_EQ(client.call({{"csipcModuleStatusStopObserve", {buf(quiet)}}}),
              (std::vector<std::string>{"N " + quiet + " 2", "R 0 empty"}));
}

TEST_F(CsipcIpcTest, ObservationsPerSessionAreBounded)
{
    Client client(server->port());
    ASSERT_TRUE(client.connected());
    std::vector<Request> starts;
    // The condition is <=, so this makes one start more than the bound, and the last one is the
    // start to be refused.
    for (int i = 0; i <= CSIPC___STATUS_SERVER_OBSERVATIONS_MAX; i++)
        starts.push_back({"csipcModuleStatusStartObserve", {buf(identifier(i)), s("nosuchmodule")}});
    // The observed module has no status, so no first notify comes between the answers and the
    // expected lines are answers alone.
    std::vector<std::string> expected(CSIPC___STATUS_SERVER_OBSERVATIONS_MAX, "empty");
    expected.push_back("error");
    EXPECT_EQ(client.call(starts), answerLines(expected));
    // Replacing one takes no further place; a stop frees one.
    EXPECT_EQ(client.call({{"csipcModuleStatusStartObserve", {buf(identifier(7)), s("nosuchmodule")}},
                           {"csipcModuleStatusStopObserve", {buf(identifier(8))}},
                           {"csipcModuleStatusStartObserve", {buf(identifier(100000)), s("nosuchmodule")}}}),
              (std::vector<std::string>{"N " + identifier(7) + " 2", "R 0 empty", "N " + identifier(8) + " 2",
                                        "R 1 empty", "R 2 empty"}));
}

TEST_F(CsipcIpcTest, ClosingTheSessionEndsItsObservations)
{
    // Sessions of earlier tests may still be ending on the server, and the exact count below would
    // include them.
    ASSERT_TRUE(pbtest::waitFor([] { return liveObservations() == 0; }, "earlier sessions' observations to end"));
    Client client(server->port());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.call({{"csipcModuleStatusStartObserve", {buf(identifier(1)), s("nosuchmodule")}},
                           {"csipcObjectStatusStartObserve", {buf(identifier(2)), s("csipcTestLater")}}}),
              answerLines({"empty", "empty"}));
    // One module observation, one object observation and the server object of the session.
    EXPECT_EQ(liveObservations(), 3u);
    client.close();
    // Polled, because close() waits for the client process and not for the server to finish the
    // session.
    EXPECT_TRUE(pbtest::waitFor([] { return liveObservations() == 0; }, "the observations to end with the session"));
}

}  // namespace

}  // namespace csipc_ipc_test
