/* Helpers of the misc tests over IPC: a TLS IPC server made by the configuration on loopback with
   a pinned client certificate, the python client misc_ipc_client.py connected to it (one process
   for many requests), and the store forms that client reads and writes. */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ins/support/ins_child_test_support.h"
#include "ipc/support/ipc_tls_server_test_support.h"
#include "pb/base/pb_store.h"
#include "pb/sys/pb_types.h"

namespace misctest {

/* The configured server on 127.0.0.1 for as long as the object lives. */
using IpcServer = ipctest::TlsServer;

/* One answer: "ok" with the store's lines, "error" or "undecodable". */
struct IpcAnswer {
    std::string outcome;
    std::vector<std::string> lines;
};

/* A request: the function and either a payload (hex) or a store in JSON (storeJson). */
struct IpcRequest {
    std::string function;
    std::string payloadHex;
    std::string storeJson;
};

class IpcClient {
public:
    explicit IpcClient(PB_INT port);
    bool connected() const { return connected_; }
    /* Sends the requests at once and gives their answers in request order; check asks the
       client for a check of its own, whose line goes to *checked. */
    std::vector<IpcAnswer> call(const std::vector<IpcRequest> &requests, const std::string &check = "",
                                std::string *checked = nullptr);
    std::vector<IpcAnswer> call(const IpcRequest &request) { return call(std::vector<IpcRequest>{request}); }

private:
    std::unique_ptr<instest::Child> child_;
    bool connected_ = false;
    int commands_ = 0;
    size_t taken_ = 0;  // output read so far
};

/* The store's values as the client prints them: "PATH=VALUE", sub-store addresses joined by "/",
   in store order. */
std::vector<std::string> storeLines(pbStore *store);
/* The store as the client's JSON form: text values and nested objects. */
std::string storeJson(pbStore *store);
/* The hex of the binary encoding of a store. */
std::string storePayloadHex(pbStore *store);

}  // namespace misctest
