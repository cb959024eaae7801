/* Sessions that start and stop observations while the statuses they watch change from another
   thread and the sessions close: every request answered, no notify of an observation after its
   end notify, and every server and observation gone once the sessions are. */
#include <atomic>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "csipc/csipc_private.h"
#include "csipc/csipc_test_support.h"
#include "ipc/support/ipc_tls_server_test_support.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace csipc_concurrency_test {

namespace {

using csipctest::buf;
using csipctest::identifier;
using csipctest::Request;
using csipctest::s;

// Identifiers are numbered k * 1000 + i, so two sessions share none as long as each starts at most
// 1000 observations.
constexpr int kSessions = 8;
// Must also stay within the server's bound on observations per session, since faults() reports a
// refused start as a failure.
constexpr int kObservations = 100;

PB_INT live()
{
    // The sorts count the objects of the whole process, so zero needs every session ended, not
    // just one.
    return pbSortObjects(&csipc___sort_CSIPC___STATUS_SERVER_MODULE) +
           pbSortObjects(&csipc___sort_CSIPC___STATUS_SERVER_OBJECT) + pbSortObjects(&csipc___sort_CSIPC___STATUS_SERVER);
}

/* The lines' faults: an answer count other than expected, a notify after its end notify. */
std::string faults(const std::vector<std::string> &lines, size_t answers, std::map<std::string, bool> *ended)
{
    std::ostringstream out;
    size_t seen = 0;
    for (const std::string &line : lines) {
        if (line.rfind("R ", 0) == 0) {
            seen++;
            if (line.find(" empty") == std::string::npos) out << "refused: " << line << "\n";
            continue;
        }
        std::istringstream in(line);
        std::string n, id, kind;
        in >> n >> id >> kind;
        // Checked before the mark is set, so the first end notify passes and a second one for the
        // same identifier is a fault. An identifier not seen before enters the map as false.
        if ((*ended)[id]) out << "after the end: " << line << "\n";
        if (kind == "2") (*ended)[id] = true;
    }
    // A call on a closed session returns the one line "closed", which is no answer, so it shows up
    // here as 0 of the expected count.
    if (seen != answers) out << "answers: " << seen << " of " << answers << "\n";
    return out.str();
}

TEST(CsipcConcurrencyTest, SessionsObserveWhileStatusesChangeAndSessionsClose)
{
    csipctest::registerTestSort();
    csipctest::registerModuleBackend();
    {
        ipctest::TlsServer server(csipctest::testObjects({"csipcTestA"}, 1).get());
        ASSERT_TRUE(server.up());
        std::atomic<bool> done{false};
        std::thread changer([&] {
            csStatusReporter *module = csipctest::moduleReporter();
            csStatusReporter *object = csipctest::testObjectReporter("csipcTestA");
            for (PB_INT i = 0; !done; i++) {
                csStatusReporterSetItemCstrInt(module, "csipcLevel", -1, i);
                if (object) csStatusReporterSetItemCstrInt(object, "csipcLoad", -1, i);
                std::this_thread::yield();
            }
        });
        std::vector<std::thread> sessions;
        // Sized before the threads start: each thread writes its own element and no element moves.
        std::vector<std::string> results(kSessions);
        for (int k = 0; k < kSessions; k++)
            sessions.emplace_back([&, k] {
                csipctest::Client client(server.port());
                if (!client.connected()) {
                    results[k] = "not connected";
                    return;
                }
                std::vector<Request> starts, stops;
                for (int i = 0; i < kObservations; i++) {
                    // With k = 3 and i = 5 this is 3005, written as 29 zeros and BBD.
                    const std::string id = identifier(k * 1000 + i);
                    starts.push_back(i % 2 ? Request{"csipcModuleStatusStartObserve", {buf(id), s("csipc")}}
                                           : Request{"csipcObjectStatusStartObserve", {buf(id), s("csipcTestA")}});
                    // Multiples of 4 are even, so they name object observations, the kind this
                    // stop ends. That makes 25 of the 100 and leaves 75 running.
                    if (i % 4 == 0) stops.push_back({"csipcObjectStatusStopObserve", {buf(id)}});
                }
                std::map<std::string, bool> ended;
                results[k] = faults(client.call(starts), starts.size(), &ended) +
                             faults(client.call(stops), stops.size(), &ended);
                // Half the sessions close with their observations running.
                if (k % 2) client.close();
            });
        for (std::thread &t : sessions) t.join();
        // Set after the sessions are joined, so the statuses can change for as long as any session
        // runs. The changer is joined before the block ends, because it writes to an object that
        // the server configured.
        done = true;
        changer.join();
        for (int k = 0; k < kSessions; k++) EXPECT_EQ(results[k], "") << "session " << k;
    }
    EXPECT_TRUE(pbtest::waitFor([] { return live() == 0; }, "the servers and observations to end"));
    csipctest::releaseBackends();
}

}  // namespace

}  // namespace csipc_concurrency_test
