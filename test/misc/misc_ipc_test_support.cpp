/* Helpers of the misc tests over IPC (misc_ipc_test_support.h). */
#include "misc_ipc_test_support.h"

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
#include "in/base/in_flags.h"
#include "in/stack/in_options.h"
#include "ins/stack/ins_stack_options.h"
#include "ipc/server/ipc_server.h"
#include "ipc/server/ipc_server_options.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_address.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace misctest {

namespace {

using crytest::str;

struct Credentials {
    std::string serverCert, serverKey, clientCert, clientKey;
};

const Credentials &credentials()
{
    static const Credentials made = [] {
        crytest::Pki pki("misc_ipc");
        const std::string ec = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
        Credentials c;
        c.serverKey = pki.key("server", ec);
        c.serverCert = pki.selfSigned("server-cert", c.serverKey, "/CN=misc ipc server");
        c.clientKey = pki.key("client", ec);
        c.clientCert = pki.selfSigned("client-cert", c.clientKey, "/CN=misc ipc client");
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
    setObject(objects.ptr(), "miscTestIp", "IN_STACK", pb::adopt(inOptionsStore(in.get(), PB_FALSE)).get());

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
    setObject(objects.ptr(), "miscTestX509", "CRY_X509_STACK",
              pb::adopt(cryX509StackOptionsStore(x509.get(), PB_FALSE, PB_TRUE)).get());

    auto tls = pb::adopt(insStackOptionsCreate());

    // Whole handshakes outlast the default 10 s on a loaded machine.

    insStackOptionsSetHandshakeTimeout(tls.ptr(), pbtest::waitBoundMs / 2);
    insStackOptionsSetCryX509StackName(tls.ptr(), str("miscTestX509").get());
    insStackOptionsSetCertificateFlags(tls.ptr(), 16 /* INS_STACK_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS */);
    setObject(objects.ptr(), "miscTestTls", "INS_STACK", pb::adopt(insStackOptionsStore(tls.get(), PB_FALSE)).get());

    auto server = pb::adopt(ipcServerOptionsCreate());
    ipcServerOptionsSetTransport(server.ptr(), IPC_TRANSPORT_TLS);
    ipcServerOptionsSetPort(server.ptr(), port);
    ipcServerOptionsSetInStackName(server.ptr(), str("miscTestIp").get());
    ipcServerOptionsSetInsStackName(server.ptr(), str("miscTestTls").get());
    setObject(objects.ptr(), "miscTestServer", "IPC_SERVER",
              pb::adopt(ipcServerOptionsStore(server.get(), PB_FALSE)).get());

    auto config = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(config.ptr(), "objects", -1, objects.get());
    return config;
}

bool serverUp()
{
    auto object = pb::adopt(csObjectTableLookupObjectByName(str("miscTestServer").get()));
    ipcServer *server = object ? ipcServerFrom(object.get()) : nullptr;
    return server && ipcServerUp(server);
}

std::string jsonText(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += {'\\', (char)c};
        else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else
            out += (char)c;
    }
    return out + "\"";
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

IpcClient::IpcClient(PB_INT port)
{
    const Credentials &c = credentials();
    const char *root = getenv("ZN_SOURCE_DIR");
    child_ = std::make_unique<instest::Child>(
        std::vector<std::string>{"/usr/bin/python3", std::string(root ? root : ".") + "/test/misc/misc_ipc_client.py",
                                 "127.0.0.1", std::to_string(port), c.clientCert, c.clientKey},
        instest::ChildIo{.input = "", .output = "", .errorsToo = true});
    connected_ = child_->waitOutput("connected\n");
    taken_ = child_->output().find("connected\n") + 10;
}

std::vector<IpcAnswer> IpcClient::call(const std::vector<IpcRequest> &requests, const std::string &check,
                                       std::string *checked)
{
    std::string command = "{\"requests\": [";
    for (size_t i = 0; i < requests.size(); i++) {
        const IpcRequest &r = requests[i];
        command += (i ? ", " : "") + std::string("{\"fn\": ") + jsonText(r.function);
        command += r.storeJson.empty() ? ", \"payload\": " + jsonText(r.payloadHex) : ", \"store\": " + r.storeJson;
        command += "}";
    }
    command += "]";
    if (!check.empty()) command += ", \"check\": " + jsonText(check);
    child_->write(command + "}\n");
    // The whole answer at once: a line at a time polls the output file for each.
    const std::string end = "\n. " + std::to_string(++commands_) + "\n";
    EXPECT_TRUE(child_->waitOutput(end)) << child_->output().substr(taken_);
    const std::string output = child_->output();
    const size_t stop = output.find(end, taken_);
    std::istringstream block(stop == std::string::npos ? "" : output.substr(taken_, stop + 1 - taken_));
    taken_ = stop == std::string::npos ? output.size() : stop + end.size();
    std::vector<IpcAnswer> answers;
    for (std::string line; std::getline(block, line);) {
        if (line.rfind("R ", 0) == 0) {
            std::istringstream in(line.substr(2));
            size_t number = 0, count = 0;
            IpcAnswer answer;
            in >> number >> answer.outcome >> count;
            for (size_t i = 0; i < count && std::getline(block, line); i++) answer.lines.push_back(line);
            answers.push_back(answer);
        } else if (checked) {
            *checked = line;
        } else {
            ADD_FAILURE() << "client: " << line;
        }
    }
    EXPECT_EQ(answers.size(), requests.size());
    return answers;
}

std::vector<std::string> storeLines(pbStore *store)
{
    std::vector<std::string> out;
    linesOf(store, "", &out);
    return out;
}

std::string storeJson(pbStore *store)
{
    std::string out = "{";
    for (PB_INT i = 0; i < pbStoreLength(store); i++) {
        if (i) out += ", ";
        out += jsonText(pbtest::textOf(pbStoreAddressAt(store, i))) + ": ";
        if (auto sub = pb::adopt(pbStoreStoreAt(store, i)))
            out += storeJson(sub.get());
        else
            out += jsonText(pbtest::textOf(pbStoreValueAt(store, i)));
    }
    return out + "}";
}

std::string storePayloadHex(pbStore *store)
{
    auto encoder = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeStore(encoder.get(), store);
    auto buffer = pb::adopt(pbEncoderBuffer(encoder.get()));
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const uint8_t *bytes = pbBufferBacking(buffer.get());
    for (PB_INT i = 0; i < pbBufferLength(buffer.get()); i++) {
        const unsigned b = bytes[i];
        out += {digits[b >> 4], digits[b & 15]};
    }
    return out;
}

}  // namespace misctest
