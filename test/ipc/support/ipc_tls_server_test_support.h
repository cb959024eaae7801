/* An IPC server made by the configuration, for the tests of the modules that add IPC functions:
   TLS on 127.0.0.1 with a self-signed server certificate and one pinned client certificate, up
   while the object lives, and the certificate files a client of the test presents. */
#pragma once

#include <string>

#include "cry/x509stack/cry_x509_stack_trust_mode.h"
#include "ipc/server/ipc_server.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_types.h"

namespace ipctest {

/* PEM files made once per program with openssl: the server's, the pinned client's and a
   stranger's (same subject as the client, another key). */
struct TlsCredentials {
    std::string serverCert, serverKey, clientCert, clientKey, strangerCert, strangerKey;
};
const TlsCredentials &tlsCredentials();

/* A client's certificate, pinned or not, whose validity ended long ago (made on first use). */
struct ExpiredCredentials {
    std::string cert, key;
};
const ExpiredCredentials &expiredCredentials();

/* What the configuration makes: an IP stack, an X.509 stack with the server's identity trusting
   one certificate, a TLS stack on it (handshakes given as long as a loaded machine needs) and the
   server ipcTestServer. The defaults are the plain server on loopback. */
struct TlsServerSetup {
    PB_INT transport = IPC_TRANSPORT_TLS;
    PB_INT port = 0;               /* 0: a free one (TlsServer) */
    PB_INT certificateFlags = 16;  /* INS_STACK_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS */
    PB_INT trustMode = CRY_X509_STACK_TRUST_MODE_FIXED;
    std::string trusted;           /* "" for the pinned client's certificate */
    std::string address;           /* the IP stack's; "" for loopback only */
    std::string identifier;        /* the server's; "" for none */
    PB_INT maxFrameSize = 0;       /* 0: the server's default */
};

/* The configuration of the setup, beside the test's own configured objects (a store of "objects"
   members, or null). */
pb::Ref<pbStore> tlsServerConfig(const TlsServerSetup &setup, pbStore *extraObjects = nullptr);
/* The configured server, if there is one. */
pb::Ref<ipcServer> tlsServerObject();
/* Whether the server's status says it is up. */
bool tlsServerStatusUp(ipcServer *server);
/* Whether the configured server is up, its status saying so too. */
bool tlsServerUp();

/* The configured server for as long as the object lives, beside the test's own configured objects
   (a store of "objects" members, or null); the configuration is emptied after. */
class TlsServer {
public:
    explicit TlsServer(pbStore *extraObjects = nullptr);
    explicit TlsServer(TlsServerSetup setup, pbStore *extraObjects = nullptr);
    ~TlsServer();
    TlsServer(const TlsServer &) = delete;
    TlsServer &operator=(const TlsServer &) = delete;
    bool up() const { return up_; }
    PB_INT port() const { return setup_.port; }
    /* Configures the test's objects anew; the server's stay as they are. */
    void setObjects(pbStore *extraObjects);

private:
    TlsServerSetup setup_;
    bool up_ = false;
};

/* An access file in dir for the pinned client of a server on 127.0.0.1 at port (what the execute
   tool of a child program reads); its path. */
std::string accessFile(PB_INT port, const std::string &dir);

/* A TCP port on loopback that was free a moment ago. */
PB_INT freePort();

}  // namespace ipctest
