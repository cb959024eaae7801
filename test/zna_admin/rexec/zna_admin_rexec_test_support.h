/* What the remote execution client and command tests share: zna_admin_rexec_peer.py, one process
   standing in for the daemon's remote execution functions in every case of a test, sessions to it
   or to the tests' IPC server made as the execute tool makes them (an access file and its probe),
   and the command's handler run in this process. */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ins/support/ins_child_test_support.h"
#include "ipc/client/ipc_client_session.h"
#include "pb/base/pb_signal.h"
#include "pb/runtime/pb_ref.h"

namespace znatest {

/* One request the peer read. */
struct RexecSeenRequest {
    long ms = 0;  // since the case started
    std::string name, channel, detail;
};

class RexecStandIn {
public:
    RexecStandIn();
    /* Starts a case (settings as the peer takes them); its port, 0 when none came. */
    PB_INT serve(const std::string &tag, const std::string &script);
    /* Lets the case's gated start answer. */
    void open(const std::string &tag);
    /* The case's requests so far; only those of the function when one is named. */
    std::vector<RexecSeenRequest> requests(const std::string &tag, const std::string &function = "") const;
    /* Waits until the case has read count requests of the function. */
    bool waitRequests(const std::string &tag, const std::string &function, size_t count) const;
    /* How many connections of the case have ended. */
    size_t closed(const std::string &tag) const;

private:
    std::unique_ptr<instest::Child> child_;
};

/* The access file of the tests' pinned client (zna_admin_ipc_test_support.h) for a server on
   127.0.0.1 at port, in a directory of its own. */
std::string rexecAccessFile(PB_INT port);
/* A session to 127.0.0.1 at port as the execute tool makes it; null when the probe failed. */
pb::Ref<ipcClientSession> rexecSession(PB_INT port);

/* The command's handler in this process: "true" or "false", then each message as its level's
   number and its text. */
std::vector<std::string> runRexecCommand(ipcClientSession *session, const std::vector<std::string> &args,
                                         pbSignal *abortSignal = nullptr);

}  // namespace znatest
