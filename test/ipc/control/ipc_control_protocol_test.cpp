/* The control protocol against a client written apart (ipc_control_client.py, one process for the
   suite) on a plain TCP server on loopback, with controllables the tests make: the edge cases as a
   table of what the client sends and reads and what the owner does, connections that name each
   other's sessions, one identifier from two connections, the bounds on sessions and queued
   requests, and requests on their way to the owner and back; the notifies once more through the
   library's own client and its notify receiver. */
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ins/support/ins_child_test_support.h"
#include "ipc/client/ipc_client.h"
#include "ipc/client/ipc_client_notify_receiver.h"
#include "ipc/client/ipc_client_options.h"
#include "ipc/client/ipc_client_request.h"
#include "ipc/control/ipc_control_notify_flags.h"
#include "ipc/control/ipc_control_server_session.h"
#include "ipc/control/ipc_controllable.h"
#include "ipc/control/ipc_controllable_features.h"
#include "ipc/control/ipc_controllable_request.h"
#include "ipc/control/ipc_controllable_session.h"
#include "ipc_control_test_support.h"
#include "pb/base/pb_alert.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "support/pb_test_support.h"

namespace ipc_control_protocol_test {
namespace {

using namespace ipccontroltest;

// All four features together, so that a refusal in a test using this mask has some other cause
// than a missing feature.
constexpr PB_INT kAll = IPC_CONTROLLABLE_FEATURE_STATE | IPC_CONTROLLABLE_FEATURE_UPDATE |
                        IPC_CONTROLLABLE_FEATURE_TERMINATE | IPC_CONTROLLABLE_FEATURE_REQUEST;

std::string sourcePath(const std::string &rel)
{
    // Without the variable the path is relative to the working directory, which must then be the
    // root of the source tree for the client script to be found.
    const char *root = getenv("ZN_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + rel;
}

// Gives the test the owning reference. Each call makes a separate controllable with its own
// identifier, so tests and cases share no state, even though most use the same protocol name.
pb::Ref<ipcControllable> controllable(PB_INT features, const char *protocol = "TEST_PROTOCOL")
{
    auto backend = pb::adopt(pbStringCreateFromCstr("backend", -1));
    return pb::adopt(ipcControllableCreateCstr(protocol, -1, features, pbStringObj(backend.get()), nullptr));
}

/* The answer to a start: String protocol name, String features text. */
std::string startAnswer(ipcControllable *cbl)
{
    // The expected bytes come from what the controllable itself reports, so they follow the
    // feature mask: a controllable made with UPDATE alone has a different start answer from one
    // made with kAll.
    auto enc = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeString(enc.get(), pb::adopt(ipcControllableProtocolName(cbl)).get());
    pbEncoderEncodeString(enc.get(), pb::adopt(ipcControllableFeaturesToString(ipcControllableFeatures(cbl))).get());
    return hexOf(enc.get());
}

// The server and the Python client live for the whole suite, while the names and the open
// connections belong to one test, since gtest builds a new fixture object for each. Commands are
// text lines in which symbols such as <S> stand for identifiers and hex that are known only at run
// time.
class ControlProtocolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The server has to exist first: its port is an argument on the child's command line.
        server_ = new LoopbackServer;
        client_ = new instest::Child({"/usr/bin/python3", sourcePath("test/ipc/control/ipc_control_client.py"),
                                      std::to_string(server_->port)});
    }
    static void TearDownTestSuite()
    {
        // Reverse of the setup order: the child, which connects to the server, goes before it.
        delete client_;
        delete server_;
        client_ = nullptr;
        server_ = nullptr;
    }
    void TearDown() override
    {
        for (const std::string &c : open_) cmd("close " + c);
        open_.clear();
    }

    /* Names the text stands for in commands and answers: "<S1>" for an identifier's text. */
    void name(const std::string &symbol, const std::string &text) { names_[symbol] = text; }
    // Binds the symbol to a new identifier, replacing an earlier binding, and also returns the
    // text for callers that build a command directly. Nothing is started on the server by this.
    std::string fresh(const std::string &symbol)
    {
        name(symbol, identifierText(pb::adopt(pbIdentifierCreate()).get()));
        return names_[symbol];
    }

    /* The line with each name replaced by what it stands for. */
    std::string subst(std::string line) const
    {
        // The search restarts at the front after each replacement, so a text must not contain its
        // own symbol or the loop would not end. The closing bracket keeps symbols apart: looking
        // for <S> does not match inside <S1> or <START>.
        for (const auto &[symbol, text] : names_)
            for (size_t at; (at = line.find(symbol)) != std::string::npos;) line.replace(at, symbol.size(), text);
        return line;
    }

    /* Sends one command (names replaced) and gives its one line. */
    std::string cmd(const std::string &command)
    {
        // Only the command is substituted here; the answer comes back raw. A caller whose expected
        // line holds symbols must pass that line through subst itself.
        const std::string line = subst(command);
        // The rest of the line is taken as the connection's name, so an open or a close has to be
        // sent by itself. "open A && start ..." would record everything after "open " as one name.
        if (line.rfind("open ", 0) == 0) open_.push_back(line.substr(5));
        if (line.rfind("close ", 0) == 0) std::erase(open_, line.substr(6));
        // One line out, one line in: a command joined with && still gives a single line, its
        // answers separated by " | ". Skipping a read here would leave every later command paired
        // with the wrong answer.
        client_->write(line + "\n");
        return client_->line();
    }

    static LoopbackServer *server_;
    static instest::Child *client_;
    // Symbol to text, applied by subst in the map's key order. A symbol without an entry stays in
    // the line as it is.
    std::map<std::string, std::string> names_;
    std::vector<std::string> open_;
};

LoopbackServer *ControlProtocolTest::server_ = nullptr;
instest::Child *ControlProtocolTest::client_ = nullptr;

/* A step: a command and the line it gives, or (command "!state", "!updated", "!halt") what the
   owner does. */
struct Step {
    // Steps starting with "!" are run by the test itself and never reach the client process.
    std::string command;
    // May contain the same symbols as the command. It is left empty for the "!" steps, where it is
    // not compared.
    std::string expected;
};

// Each row runs on its own controllable and its own connection A. In the lines read, "ok N" and
// "err N" answer request N, with any payload as hex, and "note <S> T" is a notify of type T: 0 for
// END, 1 for UPDATE, 2 for STATE, 3 for TERMINATE. Type 2 goes on with 00 when there is no store,
// or 01 and the store.
TEST_F(ControlProtocolTest, EdgeCases)
{
    struct Case {
        const char *what;
        // The mask the case's controllable is made with; requests that need a feature outside it
        // are expected to fail.
        PB_INT features;
        // Order matters: "sent" does not show that the server has handled a request. A row
        // therefore reads the answers so far before a "!" step, or the owner's change could
        // overtake the requests ahead of it.
        std::vector<Step> steps;
    };
    // <K>: the controllable, <S>, <T>: control session identifiers, <START>: the start's answer,
    // <E>: the empty state as the State answer sends it, <F>: the state the owner set last.
    const Case cases[] = {
        {"a start led by 1 or with a byte too many is refused; the plain one succeeds",
         kAll,
         {{"start A 1 1 <S> <K>", "sent"}, {"start A 2 0 <S> <K> 00", "sent"}, {"start A 3 0 <S> <K>", "sent"},
          {"read A 3", "err 1 ; err 2 ; ok 3 <START>"}}},
        {"a start on no controllable and a start with no identifiers are refused",
         kAll,
         {{"start A 1 0 <S> <T>", "sent"}, {"raw A 2 ipcControlStart 00", "sent"}, {"read A 2", "err 1 ; err 2"}}},
        {"a second start with the identifier on the connection is refused",
         kAll,
         {{"start A 1 0 <S> <K>", "sent"}, {"start A 2 0 <S> <K>", "sent"}, {"read A 2", "ok 1 <START> ; err 2"}}},
        {"STATE alone: one STATE without the store at once, one more per change",
         kAll,
         {{"start A 1 0 <S> <K>", "sent"},
          {"notify A 2 <S> IPC_CONTROL_NOTIFY_FLAG_STATE", "sent"},
          {"read A 3", "ok 1 <START> ; ok 2 ; note <S> 2 00"},
          {"!state", ""},
          {"read A 1", "note <S> 2 00"}}},
        {"STATE and STATE_FULL: the notifications carry the store",
         kAll,
         {{"start A 1 0 <S> <K>", "sent"},
          {"notify A 2 <S> IPC_CONTROL_NOTIFY_FLAG_STATE|IPC_CONTROL_NOTIFY_FLAG_STATE_FULL", "sent"},
          {"read A 3", "ok 1 <START> ; ok 2 ; note <S> 2 01<E>"},
          {"!state", ""},
          {"read A 1", "note <S> 2 01<F>"}}},
        {"a text naming no flag sets none and succeeds",
         kAll,
         {{"start A 1 0 <S> <K>", "sent"},
          {"notify A 2 <S> NOTHING_KNOWN", "sent"},
          {"notify A 3 <S> -", "sent"},
          {"read A 3", "ok 1 <START> ; ok 2 ; ok 3"},
          {"!state", ""},
          {"!updated", ""},
          {"quiet A 300", "quiet"}}},
        {"UPDATE: one at once, one per update",
         kAll,
         {{"start A 1 0 <S> <K>", "sent"},
          {"notify A 2 <S> IPC_CONTROL_NOTIFY_FLAG_UPDATE", "sent"},
          {"read A 3", "ok 1 <START> ; ok 2 ; note <S> 1"},
          {"!updated", ""},
          {"read A 1", "note <S> 1"}}},
        {"the halt sends END once, to the session that asked for it only",
         kAll,
         {{"start A 1 0 <S> <K>", "sent"},
          {"start A 2 0 <T> <K>", "sent"},
          {"notify A 3 <S> IPC_CONTROL_NOTIFY_FLAG_END", "sent"},
          {"read A 3", "ok 1 <START> ; ok 2 <START> ; ok 3"},
          {"!halt", ""},
          {"read A 1", "note <S> 0"},
          {"notify A 4 <S> IPC_CONTROL_NOTIFY_FLAG_END", "sent"},
          {"read A 1", "ok 4"},
          {"quiet A 300", "quiet"}}},
        {"after the halt a session answers State from the last state and starts are refused",
         kAll,
         {{"start A 1 0 <S> <K>", "sent"},
          {"read A 1", "ok 1 <START>"},
          {"!state", ""},
          {"!halt", ""},
          {"state A 2 <S>", "sent"},
          {"start A 3 0 <T> <K>", "sent"},
          {"read A 2", "ok 2 <F> ; err 3"}}},
        {"Stop succeeds; a second Stop and a State after it are refused",
         kAll,
         {{"start A 1 0 <S> <K>", "sent"},
          {"stop A 2 <S>", "sent"},
          {"stop A 3 <S>", "sent"},
          {"state A 4 <S>", "sent"},
          {"read A 4", "ok 1 <START> ; ok 2 ; err 3 ; err 4"}}},
        {"an unknown identifier and a payload without one are refused",
         kAll,
         {{"start A 1 0 <S> <K>", "sent"},
          {"state A 2 <T>", "sent"},
          {"raw A 3 ipcControlState 00", "sent"},
          {"raw A 4 ipcControlStop", "sent"},
          {"read A 4", "ok 1 <START> ; err 2 ; err 3 ; err 4"}}},
        {"a byte after what each function takes is refused",
         kAll,
         {{"start A 1 0 <S> <K>", "sent"},
          {"stop A 2 <S> 00", "sent"},
          {"state A 3 <S> 00", "sent"},
          {"terminate A 4 <S> 00", "sent"},
          {"notify A 5 <S> - 00", "sent"},
          {"state A 6 <S>", "sent"},
          {"read A 6", "ok 1 <START> ; err 2 ; err 3 ; err 4 ; err 5 ; ok 6 <E>"}}},
        {"without the features State, Terminate and Request are refused",
         IPC_CONTROLLABLE_FEATURE_UPDATE,
         {{"start A 1 0 <S> <K>", "sent"},
          {"state A 2 <S>", "sent"},
          {"terminate A 3 <S>", "sent"},
          {"request A 4 <S> doThis 01", "sent"},
          {"notify A 5 <S> IPC_CONTROL_NOTIFY_FLAG_STATE|IPC_CONTROL_NOTIFY_FLAG_TERMINATE", "sent"},
          {"read A 5", "ok 1 <START> ; err 2 ; err 3 ; err 4 ; ok 5"},
          {"quiet A 300", "quiet"}}},
        {"Terminate: one TERMINATE to the session that asked, however often it is asked",
         kAll,
         {{"start A 1 0 <S> <K>", "sent"},
          {"notify A 2 <S> IPC_CONTROL_NOTIFY_FLAG_TERMINATE", "sent"},
          {"terminate A 3 <S>", "sent"},
          {"read A 4", "ok 1 <START> ; ok 2 ; ok 3 ; note <S> 3"},
          {"terminate A 4 <S>", "sent"},
          {"read A 1", "ok 4"},
          {"quiet A 300", "quiet"}}},
        {"a request with a name that fails the check is refused",
         kAll,
         {{"start A 1 0 <S> <K>", "sent"},
          {"request A 2 <S> do_this", "sent"},
          {"request A 3 <S> 9lives", "sent"},
          {"read A 3", "ok 1 <START> ; err 2 ; err 3"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A halt is final, as starts are refused after it, so a controllable cannot be carried
        // over from one case to the next.
        auto cbl = controllable(c.features);
        name("<K>", identifierText(pb::adopt(ipcControllableIdentifier(cbl.get())).get()));
        fresh("<S>");
        fresh("<T>");
        // Computed per case because the answer includes the features text, which changes with
        // c.features.
        name("<START>", startAnswer(cbl.get()));
        // A controllable whose owner has set no state yet answers with an empty store, so this is
        // what State gives until the first "!state" step.
        name("<E>", storeHex(pb::adopt(pbStoreCreate()).get()));
        // One store serves every "!state" step of the case, so <F> stays right however often the
        // state is set.
        auto state = stateWith("first");
        name("<F>", storeHex(state.get()));
        // An assertion that ends the test, because without the connection every following step
        // would fail for the same reason.
        ASSERT_EQ(cmd("open A"), "open A");
        for (const Step &s : c.steps) {
            // The owner's calls act at once on this thread, while the notifies they cause arrive
            // over the connection; the "read" or "quiet" step after them does the waiting.
            if (s.command == "!state")
                ipcControllableSetState(cbl.get(), state.get());
            else if (s.command == "!updated")
                ipcControllableSetUpdated(cbl.get());
            else if (s.command == "!halt")
                ipcControllableHalt(cbl.get());
            else
                EXPECT_EQ(cmd(s.command), subst(s.expected)) << s.command;
        }
        // Closed inside the loop because the next case opens a connection named A again.
        EXPECT_EQ(cmd("close A"), "closed A");
        // Closing the connection ends its sessions: the controllable drops them.
        EXPECT_TRUE(pbtest::waitFor([&] { return pbVectorLength(pb::adopt(ipcControllableSessions(cbl.get())).get()) == 0; },
                                    "the sessions dropped"));
    }
}

/* Sessions belong to their connection: B cannot name A's, and closing A ends only A's. */
TEST_F(ControlProtocolTest, InterleavedConnections)
{
    auto cbl = controllable(kAll);
    name("<K>", identifierText(pb::adopt(ipcControllableIdentifier(cbl.get())).get()));
    fresh("<S>");
    fresh("<T>");
    name("<START>", startAnswer(cbl.get()));
    name("<E>", storeHex(pb::adopt(pbStoreCreate()).get()));
    EXPECT_EQ(cmd("open A"), "open A");
    EXPECT_EQ(cmd("open B"), "open B");
    EXPECT_EQ(cmd("start A 1 0 <S> <K>"), "sent");
    // Reading the answer proves that A's session exists before B names it. Otherwise B's refusals
    // below could simply mean that the start had not been handled yet.
    EXPECT_EQ(cmd("read A 1"), subst("ok 1 <START>"));
    EXPECT_EQ(cmd("start B 1 0 <T> <K>"), "sent");
    for (const char *line : {"state B 2 <S>", "notify B 3 <S> IPC_CONTROL_NOTIFY_FLAG_END", "terminate B 4 <S>",
                             "request B 5 <S> doThis", "stop B 6 <S>"})
        EXPECT_EQ(cmd(line), "sent");
    // B's own start succeeds, so errors 2 to 6 come from naming A's session and not from a broken
    // connection or a missing feature.
    EXPECT_EQ(cmd("read B 6"), subst("ok 1 <START> ; err 2 ; err 3 ; err 4 ; err 5 ; err 6"));
    // A's session still answers, which shows that B's refused stop and terminate did not touch it.
    EXPECT_EQ(cmd("state A 2 <S>"), "sent");
    EXPECT_EQ(cmd("read A 1"), subst("ok 2 <E>"));

    // The test keeps its own reference to A's session, so that its end can still be observed after
    // the controllable has dropped it from its list.
    auto sessA = pb::adopt(ipcControllableLookupSession(cbl.get(), pb::adopt(pbIdentifierTryCreateFromString(
                                                                          pb::adopt(pbStringCreateFromCstr(names_["<S>"].c_str(), -1)).get())).get()));
    ASSERT_TRUE(sessA);
    EXPECT_EQ(pbVectorLength(pb::adopt(ipcControllableSessions(cbl.get())).get()), 2);
    EXPECT_EQ(cmd("close A"), "closed A");
    EXPECT_TRUE(pbtest::waitFor([&] { return ipcControllableSessionEnd(sessA.get()) != PB_FALSE; }, "A's session ended"));
    EXPECT_TRUE(pbtest::waitFor(
        [&] { return pbVectorLength(pb::adopt(ipcControllableSessions(cbl.get())).get()) == 1; }, "A's session dropped"));
    // B's session outlives the close of A: the count fell from 2 to 1, and the one left is the one
    // that answers here.
    EXPECT_EQ(cmd("state B 7 <T>"), "sent");
    EXPECT_EQ(cmd("read B 1"), subst("ok 7 <E>"));
}

/* The client picks the identifier: a second connection naming one in use on the controllable is
   refused, and both connections go on; on two controllables it is no clash. */
TEST_F(ControlProtocolTest, OneIdentifierFromTwoConnections)
{
    // The protocol names differ so that the start answers differ too: <START> can only come from
    // the first controllable and <OTHER> only from the second.
    auto one = controllable(kAll), two = controllable(kAll, "OTHER_PROTOCOL");
    name("<K>", identifierText(pb::adopt(ipcControllableIdentifier(one.get())).get()));
    name("<L>", identifierText(pb::adopt(ipcControllableIdentifier(two.get())).get()));
    fresh("<S>");
    fresh("<T>");
    name("<START>", startAnswer(one.get()));
    name("<OTHER>", startAnswer(two.get()));
    name("<E>", storeHex(pb::adopt(pbStoreCreate()).get()));
    EXPECT_EQ(cmd("open A"), "open A");
    EXPECT_EQ(cmd("open B"), "open B");
    EXPECT_EQ(cmd("start A 1 0 <S> <K>"), "sent");
    // Two connections have no order between them, so A's start must be seen answered before B
    // tries the same identifier; otherwise either of them could be the one refused.
    EXPECT_EQ(cmd("read A 1"), subst("ok 1 <START>"));
    EXPECT_EQ(cmd("start B 1 0 <S> <K>"), "sent");
    EXPECT_EQ(cmd("read B 1"), "err 1");
    EXPECT_EQ(cmd("state A 2 <S>"), "sent");
    EXPECT_EQ(cmd("read A 1"), subst("ok 2 <E>"));
    // The refused start did not spoil the connection: B starts a session with an identifier of its
    // own, and then uses <S> on the other controllable, where it is free.
    EXPECT_EQ(cmd("start B 2 0 <T> <K>"), "sent");
    EXPECT_EQ(cmd("start B 3 0 <S> <L>"), "sent");
    EXPECT_EQ(cmd("read B 2"), subst("ok 2 <START> ; ok 3 <OTHER>"));
    // A's <S> and B's <T>. The refused start left no session behind, and the session on the second
    // controllable is not counted here.
    EXPECT_EQ(pbVectorLength(pb::adopt(ipcControllableSessions(one.get())).get()), 2);
}

/* A connection holds at most 256 control sessions; a controllable queues at most 1024 requests.
   What comes beyond is refused, and what came before is served. */
TEST_F(ControlProtocolTest, Bounds)
{
    auto cbl = controllable(kAll);
    name("<K>", identifierText(pb::adopt(ipcControllableIdentifier(cbl.get())).get()));
    name("<START>", startAnswer(cbl.get()));
    name("<E>", storeHex(pb::adopt(pbStoreCreate()).get()));
    EXPECT_EQ(cmd("open A"), "open A");
    std::string starts, sent, expected;
    // Requests are numbered 0 to 256. Numbers 0 to 255 fill the 256 places, and number 256 is the
    // first one too many, so the expected line ends in "err 256".
    for (int i = 0; i < 257; i++) {
        // All the starts go into one command line, joined by &&, and a single read then collects
        // the 257 answers.
        starts += (i ? " && start A " : "start A ") + std::to_string(i) + " 0 " + fresh("<S" + std::to_string(i) + ">") +
                  " <K>";
        sent += i ? " | sent" : "sent";
        expected += (i ? " ; " : "") + (i < 256 ? "ok " + std::to_string(i) + " <START>" : "err 256");
    }
    EXPECT_EQ(cmd(starts), sent);
    EXPECT_EQ(cmd("read A 257"), subst(expected));
    EXPECT_EQ(cmd("close A"), "closed A");
    // Drops the 257 session symbols, which subst would otherwise search for in every later line.
    // <START> goes with them, so the starts below are checked by their prefix alone.
    names_.clear();
    name("<K>", identifierText(pb::adopt(ipcControllableIdentifier(cbl.get())).get()));
    name("<E>", storeHex(pb::adopt(pbStoreCreate()).get()));

    // A connection reads no further request while 256 wait for answers: the queue fills from six,
    // each request counted in by the State answered after it.
    const int perConnection[] = {200, 200, 200, 200, 200, 24};
    int total = 0;
    for (int c = 0; c < 6; c++) {
        const std::string conn = "C" + std::to_string(c), sess = "<S" + std::to_string(c) + ">";
        fresh(sess);
        EXPECT_EQ(cmd("open " + conn), "open " + conn);
        // Only the beginning is compared: rfind with position 0 matches nowhere but at the front
        // of the line.
        EXPECT_EQ(cmd("start " + conn + " 0 0 " + sess + " <K> && read " + conn + " 1").rfind("sent | ok 0", 0), 0u);
        std::string requests;
        // The payload is one byte holding the connection's index, such as 03 for C3, so that an
        // answer delivered to the wrong connection would show when they are read at the end.
        for (int i = 1; i <= perConnection[c]; i++)
            requests += "request " + conn + " " + std::to_string(i) + " " + sess + " doThis 0" + std::to_string(c) + " && ";
        // Every request gives "sent" and the separator " | ", 7 characters in all, so 200 requests
        // take up the first 1400 characters and 24 take up 168. What remains is the answer to
        // State, which comes first because no request is answered until the owner responds.
        EXPECT_EQ(cmd(requests + "state " + conn + " 1000 " + sess + " && read " + conn + " 1")
                      .substr(7 * (size_t)perConnection[c]),
                  subst("sent | ok 1000 <E>"));
        total += perConnection[c];
    }
    // The refusal below only proves the bound if exactly 1024 requests are queued: five times 200
    // and once 24. Changing the table without keeping this sum would void the test.
    ASSERT_EQ(total, 1024);
    // C5 has only 24 requests waiting, far from the 256 at which a connection stops being read, so
    // the error can only come from the full queue of the controllable.
    EXPECT_EQ(cmd("request C5 2000 <S5> doThis"), "sent");
    EXPECT_EQ(cmd("read C5 1"), "err 2000");
    int received = 0;
    // Receiving does not wait: it gives null once the queue is empty, which ends the loop. All
    // 1024 requests are already known to be queued, so null cannot come early.
    while (auto req = pb::adopt(ipcControllableRequestReceive(cbl.get()))) {
        received++;
        // The payload is sent back unchanged, which lets the check below tell whose request each
        // answer belongs to.
        ipcControllableRequestRespond(req.get(), PB_TRUE, pb::adopt(ipcControllableRequestPayload(req.get())).get());
    }
    // The refused request 2000 never entered the queue, or there would be 1025.
    EXPECT_EQ(received, 1024);
    for (int c = 0; c < 6; c++) {
        const std::string conn = "C" + std::to_string(c);
        std::string all;
        for (int i = 1; i <= perConnection[c]; i++)
            all += (i > 1 ? " ; " : "") + ("ok " + std::to_string(i) + " 0" + std::to_string(c));
        // The answers arrive in the order of the requests. For C2 the line starts "ok 1 02 ; ok 2
        // 02" and runs to number 200.
        EXPECT_EQ(cmd("read " + conn + " " + std::to_string(perConnection[c])), all) << conn;
    }
}

/* Requests reach the owner with their names and bytes, its answers reach the client, and a halt
   answers what is still queued with errors. */
TEST_F(ControlProtocolTest, RequestsToTheOwnerAndBack)
{
    auto cbl = controllable(kAll);
    // The owner's side of waiting: the alertable ties the alert to the controllable, and the alert
    // is set when a request is there to be received.
    auto alert = pb::adopt(pbAlertCreate());
    auto alertable = pb::adopt(pbAlertableCreateWithAlert(alert.get()));
    name("<K>", identifierText(pb::adopt(ipcControllableIdentifier(cbl.get())).get()));
    fresh("<S>");
    name("<START>", startAnswer(cbl.get()));
    EXPECT_EQ(cmd("open A"), "open A");
    EXPECT_EQ(cmd("start A 1 0 <S> <K>"), "sent");
    EXPECT_EQ(cmd("read A 1"), subst("ok 1 <START>"));

    struct Case {
        const char *name;
        const char *payload;
    };
    // Letters of either case and names with underscores that pass the check, unlike do_this and
    // 9lives in the table above. The first payload holds a zero byte and line-end bytes, which
    // text handling would damage, and the last one is empty.
    const Case cases[] = {{"doThis", "00ff0a0d"}, {"DO_THIS", "0102"}, {"private___Name", ""}};
    // Number 1 was used by the start, so the three cases use 2, 3 and 4.
    PB_INT number = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Registered anew in each round, before the request is sent, so that its arrival cannot be
        // missed.
        ipcControllableRequestReceiveAddAlertable(cbl.get(), alertable.get());
        EXPECT_EQ(cmd("request A " + std::to_string(number) + " <S> " + c.name + " " + c.payload), "sent");
        EXPECT_TRUE(pbtest::waitFor([&] { return pbAlertIsSet(alert.get()) != PB_FALSE; }, "the request"));
        auto req = pb::adopt(ipcControllableRequestReceive(cbl.get()));
        ASSERT_TRUE(req);
        EXPECT_EQ(pbtest::textOf(ipcControllableRequestFunction(req.get())), c.name);
        EXPECT_EQ(hexOf(pb::adopt(ipcControllableRequestPayload(req.get())).get()), c.payload);
        // Two hex digits make one byte: "00ff0a0d" has 8 characters and so 4 bytes.
        EXPECT_EQ(ipcControllableRequestPayloadLength(req.get()), (PB_INT)strlen(c.payload) / 2);
        auto sess = pb::adopt(ipcControllableRequestSession(req.get()));
        EXPECT_EQ(identifierText(pb::adopt(ipcControllableSessionIdentifier(sess.get())).get()), names_["<S>"]);
        EXPECT_FALSE(ipcControllableRequestResponded(req.get()));
        auto answer = pb::adopt(pbBufferCreate());
        pbBufferAppendBytes(answer.ptr(), (const uint8_t *)"\x07\x08", 2);
        ipcControllableRequestRespond(req.get(), PB_TRUE, answer.get());
        EXPECT_TRUE(ipcControllableRequestResponded(req.get()));
        EXPECT_EQ(cmd("read A 1"), "ok " + std::to_string(number) + " 0708");
        // Without this the next round's wait would pass at once on the old alert, and the receive
        // could find the queue still empty.
        pbAlertUnset(alert.get());
        number++;
    }
    // Nothing queued now: the alert stays unset and the queue gives null.
    EXPECT_EQ(ipcControllableRequestReceive(cbl.get()), nullptr);

    ipcControllableRequestReceiveAddAlertable(cbl.get(), alertable.get());
    EXPECT_EQ(cmd("request A 10 <S> doThis 01"), "sent");
    EXPECT_EQ(cmd("request A 11 <S> doThat"), "sent");
    // The alert may already be set by request 10 alone, so this wait does not show that request 11
    // has been queued.
    EXPECT_TRUE(pbtest::waitFor([&] { return pbAlertIsSet(alert.get()) != PB_FALSE; }, "the requests"));
    // Unanswered: the owner drops one; the halt drops what is queued; a request after it too.
    auto dropped = pb::adopt(ipcControllableRequestReceive(cbl.get()));
    ASSERT_TRUE(dropped);
    // State is answered after the requests sent before it were taken in, so once answer 12 is
    // read, request 11 is in the queue and the halt will meet it there.
    EXPECT_EQ(cmd("state A 12 <S>"), "sent");
    EXPECT_TRUE(cmd("read A 1").rfind("ok 12", 0) == 0);
    // Releasing the last reference to a request without responding is what makes it fail. It
    // happens before the halt, so error 10 comes ahead of error 11.
    dropped.reset();
    ipcControllableHalt(cbl.get());
    EXPECT_EQ(cmd("request A 13 <S> doThis"), "sent");
    EXPECT_EQ(cmd("read A 3"), "err 10 ; err 11 ; err 13");
}

/* The library's own client: a receiver on the control session's identifier gets every notify the
   session asked for, in the order the owner caused them, and nothing after END. */
TEST_F(ControlProtocolTest, NotifiesThroughTheClientReceiver)
{
    auto cbl = controllable(kAll);
    auto options = pb::adopt(ipcClientOptionsCreate());
    ipcClientOptionsSetTransport(options.ptr(), IPC_TRANSPORT_TCP);
    ipcClientOptionsSetPort(options.ptr(), server_->port);
    ipcClientOptionsSetInStack(options.ptr(), server_->stack.get());
    ipcClientOptionsSetHost(options.ptr(), pb::adopt(pbStringCreateFromCstr("127.0.0.1", -1)).get());
    auto client = pb::adopt(ipcClientCreate(options.get(), nullptr));
    auto session = pb::adopt(ipcClientSessionCreate(client.get(), nullptr));
    auto sess = pb::adopt(pbIdentifierCreate());
    // Made before the session is started, under the identifier the start will use, so that the
    // first notifies already find a receiver.
    auto receiver = pb::adopt(ipcClientNotifyReceiverCreate(session.get(), sess.get(), nullptr));

    // Calls the function and gives its answer as hex, or "error".
    auto call = [&](const char *function, pbEncoder *payload) {
        auto req = pb::adopt(ipcClientRequestCreateCstr(session.get(), function, -1,
                                                        pb::adopt(pbEncoderBuffer(payload)).get(), nullptr));
        EXPECT_TRUE(pbtest::waitFor([&] { return ipcClientRequestEnd(req.get()) != PB_FALSE; }, function));
        // "error" cannot be mistaken for a payload, since hex has no letters r or o. An empty
        // string means success with an empty payload.
        return ipcClientRequestError(req.get()) ? std::string("error")
                                                : hexOf(pb::adopt(ipcClientRequestResponsePayload(req.get())).get());
    };
    // Payload with the session's identifier in front. It is complete for Terminate and State,
    // while SetNotify has the flags text added to it.
    auto withSession = [&] {
        auto enc = pb::adopt(pbEncoderCreate());
        pbEncoderEncodeIdentifier(enc.get(), sess.get());
        return enc;
    };
    // The same fields in the same order as "start A 1 0 <S> <K>" in the other tests: the leading
    // 0, the session's identifier, the controllable's.
    auto start = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeInt(start.get(), 0);
    pbEncoderEncodeIdentifier(start.get(), sess.get());
    pbEncoderEncodeIdentifier(start.get(), pb::adopt(ipcControllableIdentifier(cbl.get())).get());
    ASSERT_EQ(call("ipcControlStart", start.get()), startAnswer(cbl.get()));
    auto notify = withSession();
    pbEncoderEncodeString(notify.get(), pb::adopt(ipcControlNotifyFlagsToString(
                                             IPC_CONTROL_NOTIFY_FLAG_END | IPC_CONTROL_NOTIFY_FLAG_UPDATE |
                                             IPC_CONTROL_NOTIFY_FLAG_STATE | IPC_CONTROL_NOTIFY_FLAG_STATE_FULL |
                                             IPC_CONTROL_NOTIFY_FLAG_TERMINATE))
                                             .get());
    ASSERT_EQ(call("ipcControlSetNotify", notify.get()), "");

    // A notify payload: Int type, for STATE the optional store.
    auto note = [](PB_INT type, pbStore *state = nullptr) {
        auto enc = pb::adopt(pbEncoderCreate());
        pbEncoderEncodeInt(enc.get(), type);
        // The other types consist of the type alone. A null store would be encoded as absent, the
        // 00 seen in the table; here STATE_FULL is set, so a store is passed each time.
        if (type == 2) pbEncoderEncodeOptionalStore(enc.get(), state);
        return hexOf(enc.get());
    };
    // The session reports the state it finds when it looks: each step waits for its notify, so
    // none of them is folded into the next.
    auto next = [&] {
        // The receive inside the wait takes the notify off the receiver, so it has to be kept out
        // here: asking again after the wait would give the following one. "none" matches no hex,
        // so a timeout fails the comparison too.
        pb::Ref<pbBuffer> payload;
        EXPECT_TRUE(pbtest::waitFor([&] { return bool(payload = pb::adopt(ipcClientNotifyReceiverReceive(receiver.get()))); },
                                    "a notify"));
        return payload ? hexOf(payload.get()) : std::string("none");
    };
    auto empty = pb::adopt(pbStoreCreate());
    auto first = stateWith("first"), second = stateWith("second");
    // Setting the flags alone causes these two, before the owner has done anything: UPDATE first,
    // then STATE with the still empty store.
    EXPECT_EQ(next(), note(1));
    EXPECT_EQ(next(), note(2, empty.get()));
    ipcControllableSetState(cbl.get(), first.get());
    EXPECT_EQ(next(), note(2, first.get()));
    ipcControllableSetUpdated(cbl.get());
    EXPECT_EQ(next(), note(1));
    ipcControllableSetState(cbl.get(), second.get());
    EXPECT_EQ(next(), note(2, second.get()));
    ASSERT_EQ(call("ipcControlTerminate", withSession().get()), "");
    EXPECT_EQ(next(), note(3));
    ipcControllableHalt(cbl.get());
    EXPECT_EQ(next(), note(0));
    // After END nothing more: a State answered later comes after anything still on its way.
    ipcControllableSetUpdated(cbl.get());
    // The session still answers after the halt, with the last state set.
    EXPECT_EQ(call("ipcControlState", withSession().get()), storeHex(second.get()));
    EXPECT_EQ(pb::adopt(ipcClientNotifyReceiverReceive(receiver.get())).get(), nullptr);
    // The whole exchange, including the notifies and the halt, leaves the client's session without
    // an error.
    EXPECT_FALSE(ipcClientSessionError(session.get()));
}

}  // namespace
}  // namespace ipc_control_protocol_test
