/* Helpers of the trio tests over IPC (trio_ipc_test_support.h). */
#include "trio_ipc_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509stack/cry_x509_stack_identity_mode.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "cry/x509stack/cry_x509_stack_trust_mode.h"
#include "cs/config/cs_config.h"
#include "cs/object/cs_object_table.h"
#include "in/base/in_flags.h"
#include "in/base/in_address.h"
#include "in/stack/in_options.h"
#include "ins/stack/ins_stack_options.h"
#include "ipc/access/ipc_access.h"
#include "ipc/access/ipc_access_probe.h"
#include "ipc/server/ipc_server.h"
#include "ipc/server/ipc_server_options.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signalable.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace triotest {

namespace {

using crytest::str;

// Sets up a TLS IPC server through the process's configuration and gives tests two ways to reach
// it: a python child process, or an access file from which a client session is opened in the
// process itself. Both sides draw on one set of self-signed certificates, made at first use and
// shared by everything here, so what the server trusts is what the clients present. The server has
// to be constructed first, because its port goes into the peer or the access file. The payload
// helpers stand apart and turn encoded arguments into hex text.
struct Credentials {
    std::string serverCert, serverKey, clientCert, clientKey;
};

// The initialiser of the static runs once per process, so the server's configuration, the python
// client and the access file all name the same files. Fresh keys on each call would break the
// pinning between them.
const Credentials &credentials()
{
    static const Credentials made = [] {
        crytest::Pki pki("trio_ipc");
        // Passed for both keys, so server and client each get an EC key on curve P-256.
        const std::string ec = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
        Credentials c;
        c.serverKey = pki.key("server", ec);
        // Each certificate is signed by its own key, with no common issuer; that is why each side
        // has to be given the other's certificate itself.
        c.serverCert = pki.selfSigned("server-cert", c.serverKey, "/CN=trio ipc server");
        c.clientKey = pki.key("client", ec);
        c.clientCert = pki.selfSigned("client-cert", c.clientKey, "/CN=trio ipc client");
        return c;
    }();
    return made;
}

// The zeroed address leaves the port at 0, which lets the kernel pick an unused one on loopback;
// getsockname then reads the choice back. The socket is closed before the return so that the
// server can bind the number itself.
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
    // The port is stored in network byte order, while the configuration and the clients take it as
    // a plain number.
    return ntohs(a.sin_port);
}

// Adds one entry to the objects store, in the shape the configuration uses: the name holds a sort
// and a nested config. The objects parameter is the address of the caller's reference, so that the
// setter can update it.
void setObject(pbStore **objects, const char *name, const char *sort, pbStore *config)
{
    auto object = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(object.ptr(), "sort", -1, str(sort).get());
    pbStoreSetStoreCstr(object.ptr(), "config", -1, config);
    pbStoreSetStoreCstr(objects, name, -1, object.get());
}

// Builds four objects that find each other by name: trioTestServer names trioTestIp and
// trioTestTls, and trioTestTls names trioTestX509. A name changed in one place must be changed in
// the other, and serverUp looks for trioTestServer as well.
pb::Ref<pbStore> configOf(PB_INT port)
{
    const Credentials &c = credentials();
    auto objects = pb::adopt(pbStoreCreate());
    auto in = pb::adopt(inOptionsCreate());
    // Keeps the test server on the loopback interface, where freePort chose the port.
    inOptionsSetFlags(in.ptr(), IN_FLAG_LOOPBACK_ONLY);
    setObject(objects.ptr(), "trioTestIp", "IN_STACK", pb::adopt(inOptionsStore(in.get(), PB_FALSE)).get());

    auto x509 = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetIdentityMode(x509.ptr(), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    // The server's own identity needs the private key and the certificate made from that same key.
    auto identity = pb::adopt(cryX509IdentityCreate());
    cryX509IdentitySetPrivateKey(identity.ptr(),
                                 pb::adopt(cryPkeyPrivateTryCreateFromPem(crytest::pemOfFile(c.serverKey).get())).get());
    cryX509IdentitySetCertificate(identity.ptr(), crytest::certificateOfFile(c.serverCert).get());
    cryX509StackOptionsSetIdentity(x509.ptr(), identity.get());
    // With fixed trust the list below decides who may connect, and the client's certificate is its
    // one entry.
    cryX509StackOptionsSetTrustMode(x509.ptr(), CRY_X509_STACK_TRUST_MODE_FIXED);
    auto trusted = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesAppendCertificate(trusted.ptr(), crytest::certificateOfFile(c.clientCert).get());
    cryX509StackOptionsSetTrustedCertificates(x509.ptr(), trusted.get());
    setObject(objects.ptr(), "trioTestX509", "CRY_X509_STACK",
              pb::adopt(cryX509StackOptionsStore(x509.get(), PB_FALSE, PB_TRUE)).get());

    auto tls = pb::adopt(insStackOptionsCreate());
    insStackOptionsSetCryX509StackName(tls.ptr(), str("trioTestX509").get());
    // The certificates' subjects are plain names such as "trio ipc client" and not the address of
    // the peer.
    insStackOptionsSetCertificateFlags(tls.ptr(), 16 /* INS_STACK_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS */);
    setObject(objects.ptr(), "trioTestTls", "INS_STACK", pb::adopt(insStackOptionsStore(tls.get(), PB_FALSE)).get());

    auto server = pb::adopt(ipcServerOptionsCreate());
    ipcServerOptionsSetTransport(server.ptr(), IPC_TRANSPORT_TLS);
    ipcServerOptionsSetPort(server.ptr(), port);
    ipcServerOptionsSetInStackName(server.ptr(), str("trioTestIp").get());
    ipcServerOptionsSetInsStackName(server.ptr(), str("trioTestTls").get());
    setObject(objects.ptr(), "trioTestServer", "IPC_SERVER",
              pb::adopt(ipcServerOptionsStore(server.get(), PB_FALSE)).get());

    auto config = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(config.ptr(), "objects", -1, objects.get());
    return config;
}

// Polled by the IpcServer constructor. The lookup may find nothing yet, which counts as not up.
// The server pointer is not adopted, so object has to hold its reference until the state is read.
bool serverUp()
{
    auto object = pb::adopt(csObjectTableLookupObjectByName(str("trioTestServer").get()));
    ipcServer *server = object ? ipcServerFrom(object.get()) : nullptr;
    return server && ipcServerUp(server);
}

// Two lower-case digits a byte, high half first: 0x4f gives 4 and then 15, so "4f". An empty
// buffer gives an empty string.
std::string hexOf(pbBuffer *buffer)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const uint8_t *bytes = pbBufferBacking(buffer);
    for (PB_INT i = 0; i < pbBufferLength(buffer); i++) out += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    return out;
}

}  // namespace

// The port comes first because the configuration contains it. Setting the configuration does not
// report whether the server started, so the constructor waits and keeps the outcome in up_, which
// a test should check before it connects.
IpcServer::IpcServer()
{
    port_ = freePort();
    csConfigSetConfig(configOf(port_).get());
    up_ = pbtest::waitFor(serverUp, "the IPC server to come up");
}

// Replaces the whole configuration by an empty one, which no longer names the server. Since the
// configuration is shared by the process, two of these objects must not overlap.
IpcServer::~IpcServer() { csConfigSetConfig(pb::adopt(pbStoreCreate()).get()); }

std::string ipcClientCert() { return credentials().clientCert; }
std::string ipcClientKey() { return credentials().clientKey; }

IpcPeer::IpcPeer(PB_INT port)
{
    // Without ZN_SOURCE_DIR the script is looked up relative to the working directory, which then
    // has to be the source root.
    const char *root = getenv("ZN_SOURCE_DIR");
    child_ = std::make_unique<instest::Child>(
        std::vector<std::string>{"/usr/bin/python3", std::string(root ? root : ".") + "/test/trio/trio_ipc_client.py",
                                 "127.0.0.1", std::to_string(port), ipcClientCert(), ipcClientKey()},
        instest::ChildIo{.input = "", .output = "", .errorsToo = true});
}

// Holds the client's side of the pinning: the server's certificate to expect, and the client
// certificate and key to present. A failed save is a fatal test failure, but it only leaves this
// function; the caller runs on.
void writeAccessFile(PB_INT port, const std::string &path)
{
    const Credentials &c = credentials();
    auto acc = pb::adopt(ipcAccessCreate());
    ipcAccessSetTransport(acc.ptr(), IPC_TRANSPORT_TLS);
    ipcAccessSetAddress(acc.ptr(), pb::adopt(inAddressTryCreateFromString(str("127.0.0.1").get())).get());
    ipcAccessSetPort(acc.ptr(), port);
    ipcAccessSetServerCertificate(acc.ptr(), crytest::certificateOfFile(c.serverCert).get());
    ipcAccessSetClientCertificate(acc.ptr(), crytest::certificateOfFile(c.clientCert).get());
    ipcAccessSetClientPrivateKey(acc.ptr(),
                                 pb::adopt(cryPkeyPrivateTryCreateFromPem(crytest::pemOfFile(c.clientKey).get())).get());
    ASSERT_TRUE(ipcAccessSaveToFile(acc.get(), pb::adopt(pbPathTryDecode(str(path).get())).get()));
}

// Turns the probe's asynchronous end into a blocking call: the signal is registered for the end,
// waited for, and taken off again before the session is fetched. An access file that does not load
// gives null without a probe. The wait itself has no time limit.
pb::Ref<ipcClientSession> connectSession(const std::string &accessFile)
{
    auto acc = pb::adopt(ipcAccessLoadFromFile(pb::adopt(pbPathTryDecode(str(accessFile).get())).get()));
    if (!acc) return {};
    auto probe = pb::adopt(ipcAccessProbeCreate(acc.get(), nullptr));
    auto done = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(done.get()));
    ipcAccessProbeEndAddSignalable(probe.get(), signalable.get());
    pbSignalWait(done.get());
    ipcAccessProbeEndDelSignalable(probe.get(), signalable.get());
    return pb::adopt(ipcAccessProbeClientSession(probe.get()));
}

// The newline ends the command, so the command must not contain one.
void IpcPeer::send(const std::string &command) { child_->write(command + "\n"); }

std::string idPayload(const std::string &id)
{
    auto encoder = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeString(encoder.get(), str(id).get());
    return hexOf(pb::adopt(pbEncoderBuffer(encoder.get())).get());
}

// The order of the two encode calls is the order in the payload, so it starts with the same bytes
// that idPayload gives for this id.
std::string startPayload(const std::string &id, trioIpcOptions *options)
{
    auto encoder = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeString(encoder.get(), str(id).get());
    pbEncoderEncodeStore(encoder.get(), pb::adopt(trioIpcOptionsStore(options, PB_FALSE)).get());
    return hexOf(pb::adopt(pbEncoderBuffer(encoder.get())).get());
}

}  // namespace triotest
