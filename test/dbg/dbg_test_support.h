/* Helpers of the dbg tests: a TLS IPC server made by the configuration on loopback with a pinned
   client certificate, the python client dbg_ipc_client.py connected to it (one process for many
   requests), and the payloads it sends. */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ins/support/ins_child_test_support.h"
#include "ipc/support/ipc_tls_server_test_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_types.h"

namespace dbgtest {

/* The configured server on 127.0.0.1 for as long as the object lives. */
using IpcServer = ipctest::TlsServer;

/* One answer: "ok" with the store's lines, "empty", "error" or "undecodable"; "closed" when the
   server ended the connection. */
struct IpcAnswer {
    std::string outcome;
    std::vector<std::string> lines;
};

/* A request: the function and its payload in hex. */
using IpcRequest = std::pair<std::string, std::string>;

enum class Identity { kPinned, kNone, kStranger };

class IpcClient {
public:
    explicit IpcClient(PB_INT port, Identity identity = Identity::kPinned);
    bool connected() const { return connected_; }
    /* Sends the requests at once and gives their answers in request order; one "closed" answer
       when the connection ended. */
    std::vector<IpcAnswer> call(const std::vector<IpcRequest> &requests);
    IpcAnswer ask(const IpcRequest &request) { return call(std::vector<IpcRequest>{request}).at(0); }

private:
    std::unique_ptr<instest::Child> child_;
    bool connected_ = false;
    int commands_ = 0;
    size_t taken_ = 0;  // output read so far
};

pb::Ref<pbString> str(const char *text);
std::string hexOf(pbBuffer *buffer);
/* The hex of the store in the legacy binary store encoding. */
std::string storeHex(pbStore *store);
/* The lines the client prints of the store. */
std::vector<std::string> storeLines(pbStore *store);
/* The lines dbg_output_check.py prints for the arguments, or its failure. */
std::string outputCheck(const std::vector<std::string> &args);
std::vector<std::string> linesOf(const std::string &text);
/* The directory the trace root resolves to. */
std::string traceRoot();

}  // namespace dbgtest
