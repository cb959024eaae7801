/* An IPC server made by the configuration, for the tests of the modules that add IPC functions:
   TLS on 127.0.0.1 with a self-signed server certificate and one pinned client certificate, up
   while the object lives, and the certificate files a client of the test presents. */
#pragma once

#include <string>

#include "pb/base/pb_store.h"
#include "pb/sys/pb_types.h"

namespace ipctest {

/* PEM files made once per program with openssl: the server's, the pinned client's and a
   stranger's (same subject as the client, another key). */
struct TlsCredentials {
    std::string serverCert, serverKey, clientCert, clientKey, strangerCert, strangerKey;
};
const TlsCredentials &tlsCredentials();

/* The configured server for as long as the object lives, beside the test's own configured objects
   (a store of "objects" members, or null); the configuration is emptied after. */
class TlsServer {
public:
    explicit TlsServer(pbStore *extraObjects = nullptr);
    ~TlsServer();
    TlsServer(const TlsServer &) = delete;
    TlsServer &operator=(const TlsServer &) = delete;
    bool up() const { return up_; }
    PB_INT port() const { return port_; }
    /* Configures the test's objects anew; the server's stay as they are. */
    void setObjects(pbStore *extraObjects);

private:
    PB_INT port_ = 0;
    bool up_ = false;
};

/* An access file in dir for the pinned client of a server on 127.0.0.1 at port (what the execute
   tool of a child program reads); its path. */
std::string accessFile(PB_INT port, const std::string &dir);

/* A TCP port on loopback that was free a moment ago. */
PB_INT freePort();

}  // namespace ipctest
