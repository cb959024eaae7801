/* Helpers of the dbg tests (dbg_test_support.h). */
#include "dbg/dbg_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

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
#include "cry/pkey/cry_pkey_private_key.h"
#include "in/base/in_address.h"
#include "in/base/in_flags.h"
#include "ipc/access/ipc_access.h"
#include "in/stack/in_options.h"
#include "ins/stack/ins_stack_options.h"
#include "ipc/server/ipc_server.h"
#include "ipc/server/ipc_server_options.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/base/pb_store_address.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "res/res_name.h"
#include "res/res_root.h"
#include "support/pb_test_support.h"

namespace dbgtest {

namespace {

using crytest::str;

struct Credentials {
    std::string serverCert, serverKey, clientCert, clientKey, strangerCert, strangerKey;
};

const Credentials &credentials()
{
    static const Credentials made = [] {
        crytest::Pki pki("dbg_ipc");
        const std::string ec = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
        Credentials c;
        c.serverKey = pki.key("server", ec);
        c.serverCert = pki.selfSigned("server-cert", c.serverKey, "/CN=dbg ipc server");
        c.clientKey = pki.key("client", ec);
        c.clientCert = pki.selfSigned("client-cert", c.clientKey, "/CN=dbg ipc client");
        c.strangerKey = pki.key("stranger", ec);
        c.strangerCert = pki.selfSigned("stranger-cert", c.strangerKey, "/CN=dbg ipc client");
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

pb::Ref<pbStore> configOf(PB_INT port)
{
    const Credentials &c = credentials();
    auto objects = pb::adopt(pbStoreCreate());
    auto in = pb::adopt(inOptionsCreate());
    inOptionsSetFlags(in.ptr(), IN_FLAG_LOOPBACK_ONLY);
    setObject(objects.ptr(), "dbgTestIp", "IN_STACK", pb::adopt(inOptionsStore(in.get(), PB_FALSE)).get());

    auto x509 = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetIdentityMode(x509.ptr(), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    auto identity = pb::adopt(cryX509IdentityCreate());
    cryX509IdentitySetPrivateKey(identity.ptr(),
                                 pb::adopt(cryPkeyPrivateTryCreateFromPem(crytest::pemOfFile(c.serverKey).get())).get());
    cryX509IdentitySetCertificate(identity.ptr(), crytest::certificateOfFile(c.serverCert).get());
    cryX509StackOptionsSetIdentity(x509.ptr(), identity.get());
    cryX509StackOptionsSetTrustMode(x509.ptr(), CRY_X509_STACK_TRUST_MODE_FIXED);
    auto trusted = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesAppendCertificate(trusted.ptr(), crytest::certificateOfFile(c.clientCert).get());
    cryX509StackOptionsSetTrustedCertificates(x509.ptr(), trusted.get());
    setObject(objects.ptr(), "dbgTestX509", "CRY_X509_STACK",
              pb::adopt(cryX509StackOptionsStore(x509.get(), PB_FALSE, PB_TRUE)).get());

    auto tls = pb::adopt(insStackOptionsCreate());
    insStackOptionsSetCryX509StackName(tls.ptr(), str("dbgTestX509").get());
    insStackOptionsSetCertificateFlags(tls.ptr(), 16 /* INS_STACK_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS */);
    setObject(objects.ptr(), "dbgTestTls", "INS_STACK", pb::adopt(insStackOptionsStore(tls.get(), PB_FALSE)).get());

    auto server = pb::adopt(ipcServerOptionsCreate());
    ipcServerOptionsSetTransport(server.ptr(), IPC_TRANSPORT_TLS);
    ipcServerOptionsSetPort(server.ptr(), port);
    ipcServerOptionsSetInStackName(server.ptr(), str("dbgTestIp").get());
    ipcServerOptionsSetInsStackName(server.ptr(), str("dbgTestTls").get());
    setObject(objects.ptr(), "dbgTestServer", "IPC_SERVER", pb::adopt(ipcServerOptionsStore(server.get(), PB_FALSE)).get());

    auto config = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(config.ptr(), "objects", -1, objects.get());
    return config;
}

bool serverUp()
{
    auto object = pb::adopt(csObjectTableLookupObjectByName(str("dbgTestServer").get()));
    ipcServer *server = object ? ipcServerFrom(object.get()) : nullptr;
    return server && ipcServerUp(server);
}

void linesOf(pbStore *store, const std::string &prefix, std::vector<std::string> *out)
{
    for (PB_INT i = 0; i < pbStoreLength(store); i++) {
        const std::string path = prefix + pbtest::textOf(pbStoreAddressAt(store, i));
        if (auto value = pb::adopt(pbStoreValueAt(store, i))) out->push_back(path + "=" + pbtest::utf8(value.get()));
        if (auto sub = pb::adopt(pbStoreStoreAt(store, i))) linesOf(sub.get(), path + "/", out);
    }
}

}  // namespace

IpcServer::IpcServer()
{
    port_ = freePort();
    csConfigSetConfig(configOf(port_).get());
    up_ = pbtest::waitFor(serverUp, "the IPC server to come up");
}

IpcServer::~IpcServer() { csConfigSetConfig(pb::adopt(pbStoreCreate()).get()); }

IpcClient::IpcClient(PB_INT port, Identity identity)
{
    const Credentials &c = credentials();
    const char *root = getenv("ZN_SOURCE_DIR");
    const std::string cert = identity == Identity::kPinned ? c.clientCert
                             : identity == Identity::kStranger ? c.strangerCert
                                                                : "none";
    const std::string key = identity == Identity::kPinned ? c.clientKey
                            : identity == Identity::kStranger ? c.strangerKey
                                                               : "none";
    child_ = std::make_unique<instest::Child>(
        std::vector<std::string>{"/usr/bin/python3", std::string(root ? root : ".") + "/test/dbg/dbg_ipc_client.py",
                                 "127.0.0.1", std::to_string(port), cert, key},
        instest::ChildIo{.input = "", .output = "", .errorsToo = true});
    connected_ = child_->waitOutput("connected\n");
    taken_ = child_->output().find("connected\n") + 10;
}

std::vector<IpcAnswer> IpcClient::call(const std::vector<IpcRequest> &requests)
{
    std::string command = "{\"requests\": [";
    for (size_t i = 0; i < requests.size(); i++)
        command += (i ? ", " : "") + std::string("{\"fn\": \"") + requests[i].first + "\", \"payload\": \"" +
                   requests[i].second + "\"}";
    child_->write(command + "]}\n");
    // The whole answer at once: a line at a time polls the output file for each.
    const std::string end = "\n. " + std::to_string(++commands_) + "\n";
    EXPECT_TRUE(pbtest::waitFor([&] {
        const std::string out = child_->output();
        return out.find(end, taken_) != std::string::npos || out.find("closed\n", taken_) != std::string::npos;
    }, "the client's answers"));
    const std::string output = child_->output();
    if (output.find("closed\n", taken_) != std::string::npos) return {IpcAnswer{"closed", {}}};
    const size_t stop = output.find(end, taken_);
    std::istringstream block(stop == std::string::npos ? "" : output.substr(taken_, stop + 1 - taken_));
    taken_ = stop == std::string::npos ? output.size() : stop + end.size();
    std::vector<IpcAnswer> answers;
    for (std::string line; std::getline(block, line);) {
        if (line.rfind("R ", 0) != 0) {
            ADD_FAILURE() << "client: " << line;
            continue;
        }
        std::istringstream in(line.substr(2));
        size_t number = 0, count = 0;
        IpcAnswer answer;
        in >> number >> answer.outcome >> count;
        for (size_t i = 0; i < count && std::getline(block, line); i++) answer.lines.push_back(line);
        answers.push_back(answer);
    }
    EXPECT_EQ(answers.size(), requests.size());
    return answers;
}

pb::Ref<pbString> str(const char *text) { return crytest::str(text); }

std::string hexOf(pbBuffer *buffer)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const uint8_t *bytes = pbBufferBacking(buffer);
    for (PB_INT i = 0; i < pbBufferLength(buffer); i++) out += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    return out;
}

std::string storeHex(pbStore *store) { return hexOf(pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(store)).get()); }

std::vector<std::string> storeLines(pbStore *store)
{
    std::vector<std::string> out;
    linesOf(store, "", &out);
    return out;
}

std::string outputCheck(const std::vector<std::string> &args)
{
    const char *root = getenv("ZN_SOURCE_DIR");
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(root ? root : ".") + "/test/dbg/dbg_output_check.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    instest::Child child(argv);
    const int status = child.wait();
    return status == 0 ? child.output() : "status " + std::to_string(status) + ": " + child.output();
}

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string accessFile(PB_INT port, const std::string &dir)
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
    const std::string file = dir + "/dbg.qjaccess";
    auto path = pb::adopt(pbPathTryDecodeCstr(file.c_str(), -1));
    EXPECT_TRUE(ipcAccessSaveToFile(acc.get(), path.get()));
    return file;
}

std::string traceRoot()
{
    auto name = pb::adopt(resNameCreate(RES_ROOT_TRACE));
    auto path = pb::adopt(resNameTryResolve(name.get()));
    return path ? pbtest::textOf(pbPathTryEncode(path.get())) : "";
}

}  // namespace dbgtest
