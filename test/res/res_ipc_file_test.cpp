/* The IPC file functions against a client written apart (res_ipc_client.py, python's socket and
   ssl): a server made by the configuration on 127.0.0.1 over TLS with openssl's self-signed
   pair, each of the client's modes one run of its rows; a client killed in the middle of an
   upload. */
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "cry/pkey/cry_pkey_private_key.h"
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
#include "in/base/in_flags.h"
#include "in/stack/in_options.h"
#include "ins/stack/ins_stack_options.h"
#include "ins/support/ins_child_test_support.h"
#include "ipc/server/ipc_server.h"
#include "ipc/server/ipc_server_options.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "res/res_root.h"
#include "res/res_test_support.h"
#include "support/pb_test_support.h"

namespace res_ipc_file_test {
namespace {

using restest::str;

struct Credentials {
    std::string serverCert, serverKey, clientCert, clientKey;
};

const Credentials &credentials()
{
    static const Credentials made = [] {
        crytest::Pki pki("res_ipc_file");
        const std::string ec = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
        Credentials c;
        c.serverKey = pki.key("server", ec);
        c.serverCert = pki.selfSigned("server-cert", c.serverKey, "/CN=res server");
        c.clientKey = pki.key("client", ec);
        c.clientCert = pki.selfSigned("client-cert", c.clientKey, "/CN=res client");
        return c;
    }();
    return made;
}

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

void setObject(pbStore **objects, const char *name, const char *sort, pbStore *config)
{
    auto object = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(object.ptr(), "sort", -1, str(sort).get());
    pbStoreSetStoreCstr(object.ptr(), "config", -1, config);
    pbStoreSetStoreCstr(objects, name, -1, object.get());
}

/* An IP stack on loopback, an X.509 stack with the server's identity trusting the client's
   certificate alone, a TLS stack on it and the server with the largest frame given. */
pb::Ref<pbStore> configOf(PB_INT port, PB_INT maxFrameSize)
{
    const Credentials &c = credentials();
    auto objects = pb::adopt(pbStoreCreate());

    auto in = pb::adopt(inOptionsCreate());
    inOptionsSetFlags(in.ptr(), IN_FLAG_LOOPBACK_ONLY);
    setObject(objects.ptr(), "resTestIp", "IN_STACK", pb::adopt(inOptionsStore(in.get(), PB_FALSE)).get());

    auto ident = pb::adopt(cryX509IdentityCreate());
    cryX509IdentitySetPrivateKey(
        ident.ptr(), pb::adopt(cryPkeyPrivateTryCreateFromPem(crytest::pemOfFile(c.serverKey).get())).get());
    cryX509IdentitySetCertificate(ident.ptr(), crytest::certificateOfFile(c.serverCert).get());
    auto x509 = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetIdentityMode(x509.ptr(), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    cryX509StackOptionsSetIdentity(x509.ptr(), ident.get());
    cryX509StackOptionsSetTrustMode(x509.ptr(), CRY_X509_STACK_TRUST_MODE_FIXED);
    auto trusted = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesAppendCertificate(trusted.ptr(), crytest::certificateOfFile(c.clientCert).get());
    cryX509StackOptionsSetTrustedCertificates(x509.ptr(), trusted.get());
    setObject(objects.ptr(), "resTestX509", "CRY_X509_STACK",
              pb::adopt(cryX509StackOptionsStore(x509.get(), PB_FALSE, PB_TRUE)).get());

    auto tls = pb::adopt(insStackOptionsCreate());

    // Whole handshakes outlast the default 10 s on a loaded machine.

    insStackOptionsSetHandshakeTimeout(tls.ptr(), pbtest::waitBoundMs / 2);
    insStackOptionsSetCryX509StackName(tls.ptr(), str("resTestX509").get());
    insStackOptionsSetCertificateFlags(tls.ptr(), 16); /* INS_STACK_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS */
    setObject(objects.ptr(), "resTestTls", "INS_STACK", pb::adopt(insStackOptionsStore(tls.get(), PB_FALSE)).get());

    auto server = pb::adopt(ipcServerOptionsCreate());
    ipcServerOptionsSetTransport(server.ptr(), IPC_TRANSPORT_TLS);
    ipcServerOptionsSetPort(server.ptr(), port);
    ipcServerOptionsSetMaxFrameSize(server.ptr(), maxFrameSize);
    ipcServerOptionsSetInStackName(server.ptr(), str("resTestIp").get());
    ipcServerOptionsSetInsStackName(server.ptr(), str("resTestTls").get());
    setObject(objects.ptr(), "resTestServer", "IPC_SERVER",
              pb::adopt(ipcServerOptionsStore(server.get(), PB_FALSE)).get());

    auto config = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(config.ptr(), "objects", -1, objects.get());
    return config;
}

bool serverUp()
{
    auto object = pb::adopt(csObjectTableLookupObjectByName(str("resTestServer").get()));
    ipcServer *server = ipcServerFrom(object.get());
    if (!server || !ipcServerUp(server)) return false;
    auto status = pb::adopt(ipcServerCsStatus(server));
    auto items = pb::adopt(csStatusItems(status.get()));
    auto item = pb::adopt(csStatusItemsItemCstr(items.get(), "csUp", -1));
    return item && csStatusItemBoolValue(item.get());
}

int openDescriptors()
{
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (dirent *e = readdir(dir)) count += e->d_name[0] != '.';
    closedir(dir);
    return count - 1; /* the listing's own */
}

std::string fileContent(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class IpcFileTest : public restest::RootsTest {
protected:
    void TearDown() override
    {
        csConfigSetConfig(pb::adopt(pbStoreCreate()).get());
        restest::RootsTest::TearDown();
    }

    void serve(PB_INT maxFrameSize)
    {
        port_ = freePort();
        csConfigSetConfig(configOf(port_, maxFrameSize).get());
        ASSERT_TRUE(pbtest::waitFor(serverUp, "the IPC server up"));
    }

    std::vector<std::string> clientArgv(const std::string &mode) const
    {
        const char *root = getenv("ZN_SOURCE_DIR");
        return {"/usr/bin/python3", std::string(root ? root : ".") + "/test/res/res_ipc_client.py",
                "127.0.0.1", std::to_string(port_), credentials().clientCert, credentials().clientKey, dir, mode};
    }

    /* The client's output from a run of the mode to its end. */
    std::string run(const std::string &mode)
    {
        instest::Child child(clientArgv(mode), {.input = "/dev/null"});
        return child.rest(600000);
    }

    PB_INT port_ = 0;
};

/* Every row's line reads "ok ..."; the run ends with "done". */
void expectAllRows(const std::string &out)
{
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("\ndone\n"), std::string::npos) << out;
}

TEST_F(IpcFileTest, FunctionsStreamsAndMalformedRequests)
{
    serve(40000000);
    expectAllRows(run("functions"));
}

/* A whole-file read answers only what fits a frame of the session, with room for the answer's
   own bytes: 4032 bytes are present under frames of 4096, 4033 absent. No session holds more
   than 16 streams. */
TEST_F(IpcFileTest, ReadLimitAndOpenStreamsPerSession)
{
    serve(4096);
    const std::string out = run("frame4096");
    expectAllRows(out);
    const size_t at = out.find("largest frame ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_LE(std::stoll(out.substr(at + 14)), 4096) << out;
}

/* maxBytes far past the frame reads M - 64 bytes per answer, the end flag the source's. */
TEST_F(IpcFileTest, StreamReadBeyondTheFrame)
{
    serve(1 << 20);
    const std::string out = run("read1mib");
    expectAllRows(out);
    const size_t at = out.find("largest frame ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_LE(std::stoll(out.substr(at + 14)), 1 << 20) << out;
}

/* The session's end closes the write stream: the file keeps every byte the client saw
   acknowledged, and the descriptors go. */
TEST_F(IpcFileTest, ClientKilledMidUpload)
{
    serve(40000000);
    const int before = openDescriptors();
    long acked = 0;
    {
        instest::Child child(clientArgv("upload"), {.input = "/dev/null"});
        while (acked < (1 << 20)) {
            const std::string line = child.line();
            ASSERT_EQ(line.rfind("acked ", 0), 0u) << line << child.rest(1000);
            acked = std::stol(line.substr(6));
        }
        child.stop(SIGKILL);
    }
    ASSERT_TRUE(pbtest::waitFor([&] { return openDescriptors() <= before; }, "the session's descriptors closed"));
    const std::string content = fileContent(rootDir(RES_ROOT_STORAGE) + "upload");
    ASSERT_GE((long)content.size(), acked);
    for (size_t j = 0; j < content.size(); j++)
        ASSERT_EQ((unsigned char)content[j], j % 251) << "at " << j;
}

}  // namespace
}  // namespace res_ipc_file_test
