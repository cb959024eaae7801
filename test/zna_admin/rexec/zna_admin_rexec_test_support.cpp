/* The remote execution tests' peer, sessions and in-process command runs
   (zna_admin_rexec_test_support.h). */
#include "zna_admin/rexec/zna_admin_rexec_test_support.h"

#include <stdlib.h>

#include <atomic>
#include <sstream>

#include <gtest/gtest.h>

#include "ipc/access/ipc_access.h"
#include "ipc/access/ipc_access_probe.h"
#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "in/base/in_address.h"
#include "ipc/transport/ipc_transport.h"
#include "zna_admin/zna_admin_ipc_test_support.h"
#include "pb/io/pb_path.h"
#include "support/pb_test_support.h"
#include "zna_admin/rexec/zna_admin_rexec_command_private.h"
#include "zna_admin/zna_admin_test_support.h"

namespace znatest {

namespace {

std::string peerScript()
{
    const char *root = getenv("ZN_SOURCE_DIR");
    return std::string(root ? root : ".") + "/test/zna_admin/rexec/zna_admin_rexec_peer.py";
}

}  // namespace

RexecStandIn::RexecStandIn() : child_(std::make_unique<instest::Child>(std::vector<std::string>{"/usr/bin/python3", peerScript()}))
{
    // Besides showing that the peer is up, this line supplies the newline that serve expects in
    // front of the first port line.
    EXPECT_TRUE(child_->waitOutput("ready\n"));
}

// Each case needs a tag of its own: the search starts at the beginning of the output, so a reused
// tag would find the earlier case's port.
PB_INT RexecStandIn::serve(const std::string &tag, const std::string &script)
{
    const IpcCredentials &c = ipcCredentials();
    // The fields are separated by spaces and the command ends at the newline, so the script must
    // fit on one line.
    child_->write("serve " + tag + " " + c.serverCert + " " + c.serverKey + " " + c.clientCert + " " + script + "\n");
    // The whole line: the output may come in pieces, and the number after the head may be late.
    const std::string head = "\n" + tag + " port ";
    PB_INT port = 0;
    const bool whole = pbtest::waitFor(
        [&] {
            const std::string all = child_->output();
            const size_t at = all.find(head);
            if (at == std::string::npos || all.find('\n', at + head.size()) == std::string::npos) return false;
            // atoll stops at the newline, so "a port 5000" for the tag "a" gives 5000.
            port = atoll(all.c_str() + at + head.size());
            return true;
        },
        tag + " port");
    return whole ? port : 0;
}

void RexecStandIn::open(const std::string &tag) { child_->write("open " + tag + "\n"); }

std::vector<RexecSeenRequest> RexecStandIn::requests(const std::string &tag, const std::string &function) const
{
    std::vector<RexecSeenRequest> out;
    std::istringstream lines(child_->output());
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string t, kind;
        RexecSeenRequest r;
        // Skips port lines, closing lines and the lines of other cases.
        if (!(words >> t >> kind) || t != tag || kind != "req") continue;
        words >> r.ms >> r.name >> r.channel;
        // The detail is the rest of the line and may contain spaces; only the one separating it
        // from the channel is removed.
        std::getline(words, r.detail);
        if (!r.detail.empty() && r.detail[0] == ' ') r.detail.erase(0, 1);
        if (function.empty() || r.name == function) out.push_back(r);
    }
    return out;
}

bool RexecStandIn::waitRequests(const std::string &tag, const std::string &function, size_t count) const
{
    // Satisfied by more than count requests too, and counts from the start of the case, not from
    // this call.
    return pbtest::waitFor([&] { return requests(tag, function).size() >= count; }, tag + " " + function);
}

size_t RexecStandIn::closed(const std::string &tag) const
{
    size_t n = 0;
    std::istringstream lines(child_->output());
    std::string line;
    while (std::getline(lines, line)) n += line == tag + " closed";
    return n;
}

std::string rexecAccessFile(PB_INT port)
{
    // Gives each call a directory name of its own within the process, so one access file does not
    // overwrite another.
    static std::atomic<int> made{0};
    const IpcCredentials &c = ipcCredentials();
    auto access = pb::adopt(ipcAccessCreate());
    ipcAccessSetTransport(access.ptr(), IPC_TRANSPORT_TLS);
    // The temporaries here and below live until the end of the full statement, so the raw pointers
    // stay valid during the call.
    ipcAccessSetAddress(access.ptr(), pb::adopt(inAddressTryCreateFromString(str("127.0.0.1").get())).get());
    ipcAccessSetPort(access.ptr(), port);
    ipcAccessSetServerCertificate(access.ptr(), crytest::certificateOfFile(c.serverCert).get());
    ipcAccessSetClientCertificate(access.ptr(), crytest::certificateOfFile(c.clientCert).get());
    ipcAccessSetClientPrivateKey(access.ptr(),
                                 pb::adopt(cryPkeyPrivateTryCreateFromPem(crytest::pemOfFile(c.clientKey).get())).get());
    const std::string file = tempDirectory("rexec_access" + std::to_string(made++)) + "/ipc.qjaccess";
    EXPECT_TRUE(ipcAccessSaveToFile(access.get(), pb::adopt(pbPathTryDecodeCstr(file.c_str(), -1)).get()));
    return file;
}

// Goes through the saved file instead of using the access object directly, so saving and loading
// are exercised as well. A failed load, a probe that does not end in time and a probe without a
// session each give null.
pb::Ref<ipcClientSession> rexecSession(PB_INT port)
{
    auto path = pb::adopt(pbPathTryDecodeCstr(rexecAccessFile(port).c_str(), -1));
    auto access = pb::adopt(ipcAccessLoadFromFile(path.get()));
    if (!access) return {};
    auto probe = pb::adopt(ipcAccessProbeCreate(access.get(), nullptr));
    if (!pbtest::waitFor([&] { return ipcAccessProbeEnd(probe.get()); }, "the access probe")) return {};
    if (!ipcAccessProbeHasClientSession(probe.get())) return {};
    return pb::adopt(ipcAccessProbeClientSession(probe.get()));
}

namespace {

// The handler passed to runTool has no parameter for a session, so it travels through this
// pointer. It is borrowed and set only during a run, which means that two runs must not overlap.
ipcClientSession *rexecToolSession = nullptr;

PB_BOOL rexecTool(pbVector *argv, pbMessageSink *out, pbSignal *abortSignal)
{
    return znaAdmin___Rexec(nullptr, rexecToolSession, argv, out, abortSignal);
}

}  // namespace

std::vector<std::string> runRexecCommand(ipcClientSession *session, const std::vector<std::string> &args,
                                         pbSignal *abortSignal)
{
    rexecToolSession = session;
    std::vector<std::string> out = runTool(rexecTool, args, abortSignal);
    // Cleared so that the pointer does not outlast the caller's session.
    rexecToolSession = nullptr;
    return out;
}

}  // namespace znatest
