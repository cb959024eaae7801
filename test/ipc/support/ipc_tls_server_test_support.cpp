/* The configured TLS IPC server of the tests (ipc_tls_server_test_support.h). */
#include "ipc/support/ipc_tls_server_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509stack/cry_x509_stack_identity_mode.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "cry/x509stack/cry_x509_stack_trust_mode.h"
#include "cs/config/cs_config.h"
#include "cs/object/cs_object_table.h"
#include "cs/status/cs_status.h"
#include "cs/status/cs_status_item.h"
#include "cs/status/cs_status_items.h"
#include "in/base/in_address.h"
#include "in/base/in_flags.h"
#include "ipc/access/ipc_access.h"
#include "in/stack/in_options.h"
#include "ins/stack/ins_stack_options.h"
#include "ipc/server/ipc_server.h"
#include "ipc/server/ipc_server_options.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace ipctest {

using crytest::str;

// The paths live in a function-local static, so openssl runs on the first call and later calls
// return the same struct. tlsServerConfig() and accessFile() both read it, which is why an access
// file's client certificate is the one the server pins. The Pki helper is gone when the lambda
// returns, while the files are read later, so they have to outlive it.
const TlsCredentials &tlsCredentials()
{
    static const TlsCredentials made = [] {
        crytest::Pki pki("ipc_tls_server");
        const std::string ec = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
        TlsCredentials c;
        c.serverKey = pki.key("server", ec);
        c.serverCert = pki.selfSigned("server-cert", c.serverKey, "/CN=ipc test server");
        c.clientKey = pki.key("client", ec);
        c.clientCert = pki.selfSigned("client-cert", c.clientKey, "/CN=ipc test client");
        c.strangerKey = pki.key("stranger", ec);
        // With the client's subject and a key of its own, this one passes a comparison of names
        // and fails one of certificates.
        c.strangerCert = pki.selfSigned("stranger-cert", c.strangerKey, "/CN=ipc test client");
        return c;
    }();
    return made;
}

const ExpiredCredentials &expiredCredentials()
{
    static const ExpiredCredentials made = [] {
        // A validity that ended long ago needs openssl ca: req -x509 takes no start date.
        crytest::Pki pki("ipc_tls_server_expired");
        ExpiredCredentials c;
        c.key = pki.key("expired", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256");
        // openssl ca keeps its records in files, so the database and the serial must exist before
        // it runs. The names are relative, here and in the commands below, and resolve in the
        // directory the helper works in.
        pki.write("ca.cnf", "[ca]\ndefault_ca = d\n[d]\ndatabase = index.txt\nnew_certs_dir = .\nserial = serial\n"
                            "default_md = sha256\npolicy = p\n[p]\ncommonName = supplied\n");
        pki.write("index.txt", "");
        pki.write("serial", "01\n");
        pki.openssl("req -new -key " + c.key + " -subj /CN=expired -out expired.csr");
        // -selfsign signs with the key that made the request, so issuer and subject are the same;
        // -batch suppresses the questions that would block a test run, and -notext leaves just the
        // PEM block in the file.
        pki.openssl("ca -batch -config ca.cnf -selfsign -keyfile " + c.key +
                    " -notext -in expired.csr -startdate 20200101000000Z -enddate 20200102000000Z -out expired-cert.pem");
        c.cert = pki.path("expired-cert.pem");
        return c;
    }();
    return made;
}

// Binding with port 0, left so by the zeroed address, lets the kernel choose, and getsockname()
// reads the choice back in network byte order. The socket is closed before the return, so the
// number is not reserved and should be used soon.
PB_INT freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, (sockaddr *)&a, sizeof a);
    getsockname(fd, (sockaddr *)&a, &len);
    close(fd);
    return ntohs(a.sin_port);
}

namespace {

// The member called name becomes a store of two entries, the sort of the object and its options
// under "config".
void setObject(pbStore **objects, const char *name, const char *sort, pbStore *config)
{
    auto object = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(object.ptr(), "sort", -1, str(sort).get());
    pbStoreSetStoreCstr(object.ptr(), "config", -1, config);
    pbStoreSetStoreCstr(objects, name, -1, object.get());
}

}  // namespace

// The objects find one another by name: ipcTestServer refers to ipcTestIp and ipcTestTls, and
// ipcTestTls to ipcTestX509, so renaming one means renaming the reference to it too. A port of 0
// passes through unchanged; the TlsServer constructor is what replaces it.
pb::Ref<pbStore> tlsServerConfig(const TlsServerSetup &s, pbStore *extraObjects)
{
    const TlsCredentials &c = tlsCredentials();
    auto objects = pb::adopt(extraObjects ? pbStoreCreateFrom(extraObjects) : pbStoreCreate());
    auto in = pb::adopt(inOptionsCreate());
    if (s.address.empty())
        inOptionsSetFlags(in.ptr(), IN_FLAG_LOOPBACK_ONLY);
    else
        inOptionsSetAddress(in.ptr(), pb::adopt(inAddressTryCreateFromString(str(s.address).get())).get());
    setObject(objects.ptr(), "ipcTestIp", "IN_STACK", pb::adopt(inOptionsStore(in.get(), PB_FALSE)).get());

    auto x509 = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetIdentityMode(x509.ptr(), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    auto identity = pb::adopt(cryX509IdentityCreate());
    cryX509IdentitySetPrivateKey(identity.ptr(),
                                 pb::adopt(cryPkeyPrivateTryCreateFromPem(crytest::pemOfFile(c.serverKey).get())).get());
    cryX509IdentitySetCertificate(identity.ptr(), crytest::certificateOfFile(c.serverCert).get());
    cryX509StackOptionsSetIdentity(x509.ptr(), identity.get());
    cryX509StackOptionsSetTrustMode(x509.ptr(), s.trustMode);
    auto trusted = pb::adopt(cryX509CertificatesCreate());
    // System trust leaves the list empty. Any other mode gets exactly one certificate: with
    // trusted set to the stranger's file, the pinned client is no longer on the list.
    if (s.trustMode != CRY_X509_STACK_TRUST_MODE_SYSTEM)
        cryX509CertificatesAppendCertificate(
            trusted.ptr(), crytest::certificateOfFile(s.trusted.empty() ? c.clientCert : s.trusted).get());
    cryX509StackOptionsSetTrustedCertificates(x509.ptr(), trusted.get());
    setObject(objects.ptr(), "ipcTestX509", "CRY_X509_STACK",
              pb::adopt(cryX509StackOptionsStore(x509.get(), PB_FALSE, PB_TRUE)).get());

    auto tls = pb::adopt(insStackOptionsCreate());
    // Whole handshakes outlast the default 10 s on a loaded machine.
    insStackOptionsSetHandshakeTimeout(tls.ptr(), pbtest::waitBoundMs / 2);
    insStackOptionsSetCryX509StackName(tls.ptr(), str("ipcTestX509").get());
    insStackOptionsSetCertificateFlags(tls.ptr(), s.certificateFlags);
    setObject(objects.ptr(), "ipcTestTls", "INS_STACK", pb::adopt(insStackOptionsStore(tls.get(), PB_FALSE)).get());

    auto server = pb::adopt(ipcServerOptionsCreate());
    ipcServerOptionsSetTransport(server.ptr(), s.transport);
    ipcServerOptionsSetPort(server.ptr(), s.port);
    if (s.maxFrameSize) ipcServerOptionsSetMaxFrameSize(server.ptr(), s.maxFrameSize);
    ipcServerOptionsSetInStackName(server.ptr(), str("ipcTestIp").get());
    ipcServerOptionsSetInsStackName(server.ptr(), str("ipcTestTls").get());
    if (!s.identifier.empty()) ipcServerOptionsSetIdentifier(server.ptr(), str(s.identifier).get());
    setObject(objects.ptr(), "ipcTestServer", "IPC_SERVER", pb::adopt(ipcServerOptionsStore(server.get(), PB_FALSE)).get());

    auto config = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(config.ptr(), "objects", -1, objects.get());
    return config;
}

pb::Ref<ipcServer> tlsServerObject()
{
    auto object = pb::adopt(csObjectTableLookupObjectByName(str("ipcTestServer").get()));
    // The looked-up reference is dropped at the return, so the result retains the server for
    // itself; without such an object it is null.
    return pb::retain(object ? ipcServerFrom(object.get()) : nullptr);
}

bool tlsServerStatusUp(ipcServer *server)
{
    auto status = pb::adopt(ipcServerCsStatus(server));
    auto items = pb::adopt(csStatusItems(status.get()));
    auto item = pb::adopt(csStatusItemsItemCstr(items.get(), "csUp", -1));
    return item && csStatusItemBoolValue(item.get());
}

bool tlsServerUp()
{
    auto server = tlsServerObject();
    // The null check has to stand first, since there is no server until the configuration has made
    // one.
    return server && ipcServerUp(server.get()) && tlsServerStatusUp(server.get());
}

std::string accessFile(PB_INT port, const std::string &dir)
{
    const TlsCredentials &c = tlsCredentials();
    auto acc = pb::adopt(ipcAccessCreate());
    ipcAccessSetTransport(acc.ptr(), IPC_TRANSPORT_TLS);
    ipcAccessSetAddress(acc.ptr(), pb::adopt(inAddressTryCreateFromString(str("127.0.0.1").get())).get());
    ipcAccessSetPort(acc.ptr(), port);
    ipcAccessSetServerCertificate(acc.ptr(), crytest::certificateOfFile(c.serverCert).get());
    ipcAccessSetClientCertificate(acc.ptr(), crytest::certificateOfFile(c.clientCert).get());
    ipcAccessSetClientPrivateKey(acc.ptr(),
                                 pb::adopt(cryPkeyPrivateTryCreateFromPem(crytest::pemOfFile(c.clientKey).get())).get());
    const std::string file = dir + "/ipc.qjaccess";
    auto path = pb::adopt(pbPathTryDecodeCstr(file.c_str(), -1));
    EXPECT_TRUE(ipcAccessSaveToFile(acc.get(), path.get()));
    return file;
}

TlsServer::TlsServer(pbStore *extraObjects) : TlsServer(TlsServerSetup{}, extraObjects) {}

TlsServer::TlsServer(TlsServerSetup setup, pbStore *extraObjects) : setup_(std::move(setup))
{
    // The port is settled before the configuration is built, as the server's options carry it, and
    // it stays in setup_ so that port() and later setObjects() calls agree.
    if (!setup_.port) setup_.port = freePort();
    setObjects(extraObjects);
    // A timeout leaves up_ false and the object alive, so a test should look at up() first.
    up_ = pbtest::waitFor(tlsServerUp, "the IPC server to come up");
}

// The whole configuration is built again from setup_, so the server's entries come out equal while
// the extra objects replace those of the previous call.
void TlsServer::setObjects(pbStore *extraObjects) { csConfigSetConfig(tlsServerConfig(setup_, extraObjects).get()); }

// The configuration belongs to the whole program: of two TlsServer objects alive together, the
// later replaces the earlier's, and the first one destroyed empties it for both.
TlsServer::~TlsServer() { csConfigSetConfig(pb::adopt(pbStoreCreate()).get()); }

}  // namespace ipctest
