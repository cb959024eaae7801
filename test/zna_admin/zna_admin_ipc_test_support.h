/* The administration tests over IPC: a TLS IPC server made by the configuration on loopback that
   pins one client certificate (openssl-made credentials: the pinned client's, another's, an
   expired one), the python client zna_admin_ipc_client.py connected to it (one process for many
   requests), and the real-path suites' mount-namespace helpers. */
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ins/support/ins_child_test_support.h"
#include "ipc/support/ipc_tls_server_test_support.h"
#include "pb/base/pb_store.h"
#include "pb/sys/pb_types.h"

namespace znatest {

struct IpcCredentials {
    std::string serverCert, serverKey, clientCert, clientKey, otherCert, otherKey, expiredCert, expiredKey;
};
const IpcCredentials &ipcCredentials();

/* The configured server on 127.0.0.1 for as long as the object lives; it trusts the certificate
   file given, the pinned client's by default. */
class IpcServer : public ipctest::TlsServer {
public:
    explicit IpcServer(const std::string &trusted = "");
};

/* One answer: outcome "ok" with the store's lines ("PATH=VALUE", sub-store addresses joined by
   "/", in store order), "error", "undecodable" or "closed" (the server ended the connection). */
struct IpcAnswer {
    std::string outcome;
    std::vector<std::string> lines;
    /* The value at the path; "" when absent. */
    std::string value(const std::string &path) const;
};

/* A request: the function and a store in the client's JSON form, or a raw payload in hex. */
struct IpcRequest {
    IpcRequest(std::string fn, std::string json, std::string hex = "")
        : function(std::move(fn)), storeJson(std::move(json)), payloadHex(std::move(hex))
    {
    }
    std::string function;
    std::string storeJson;
    std::string payloadHex;
};

class IpcClient {
public:
    /* Connects with the certificate and key files; cert "" connects without one, and the default
       is the pinned client's. */
    explicit IpcClient(PB_INT port, const std::string &cert = "pinned", const std::string &key = "");
    /* "connected", or the client's first line when the handshake failed. */
    bool connected() const { return connected_; }
    /* Sends the requests at once; their answers in request order. With statvfsPath the client
       also reports os.statvfs of it into *statvfs as "S TOTAL FREE AVAILABLE". */
    std::vector<IpcAnswer> call(const std::vector<IpcRequest> &requests, const std::string &statvfsPath = "",
                                std::string *statvfs = nullptr);
    /* One request alone. */
    IpcAnswer ask(const IpcRequest &request) { return call(std::vector<IpcRequest>{request}).at(0); }

private:
    std::unique_ptr<instest::Child> child_;
    bool connected_ = false;
    int commands_ = 0;
    size_t taken_ = 0;  // output read so far
};

/* Text as a JSON string. */
std::string jsonText(const std::string &text);

/* A flat store in the client's JSON form, members in order. */
std::string storeJson(std::initializer_list<std::pair<std::string, std::string>> members);
/* Any store in the client's JSON form: text values and nested objects. */
std::string storeJson(pbStore *store);

/* Inside the namespaces of test/in/in_netns_run: a mount namespace unlike the parent process's,
   every mount in it private, so mounts never reach the host. The real-path suites (*Netns*) skip
   elsewhere. */
bool ownMountNamespace();
/* mount(2) of a tmpfs of the size at dir (made when missing); false on failure. */
bool mountTmpfs(const std::string &dir, unsigned long long bytes);

/* An overlay of the directory lower at target (both existing), its changes going to a tmpfs of
   the size mounted at scratch; false, with nothing left mounted, on failure. Only in
   ownMountNamespace(). */
bool mountOverlay(const std::string &lower, const std::string &target, const std::string &scratch,
                  unsigned long long bytes);

/* For as long as the object lives, /etc is an overlay whose changes go to a tmpfs, bound onto the
   system root's etc: what the module writes there is what the host's programs (getent, date,
   apt-config) read at /etc, and the host's own files never change. Only in ownMountNamespace(). */
class EtcOverlay {
public:
    EtcOverlay();
    ~EtcOverlay();
    EtcOverlay(const EtcOverlay &) = delete;
    EtcOverlay &operator=(const EtcOverlay &) = delete;
    bool up() const { return up_; }

private:
    std::string scratch_;
    bool up_ = false;
};

}  // namespace znatest
