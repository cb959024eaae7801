/* What the client tests share: credentials made by openssl (the pinned client's, the server's
   with the IP and DNS names the client checks, another server's, an expired one, one without the
   IP name), the client's stacks over them, and ipc_client_peer.py, one process serving every
   case of a test. */
#pragma once

#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509stack/cry_x509_stack.h"
#include "cry/x509stack/cry_x509_stack_identity_mode.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "cry/x509stack/cry_x509_stack_trust_mode.h"
#include "in/base/in_flags.h"
#include "in/stack/in_options.h"
#include "in/stack/in_stack.h"
#include "ins/stack/ins_stack.h"
#include "ins/stack/ins_stack_options.h"
#include "ins/support/ins_child_test_support.h"
#include "ipc/client/ipc_client.h"
#include "ipc/client/ipc_client_options.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace ipcclienttest {

inline std::string sourcePath(const std::string &rel)
{
    const char *root = getenv("ZN_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + rel;
}

struct Credentials {
    std::string dir, clientCert, clientKey, serverCert, serverKey, otherCert, otherKey, expiredCert, expiredKey,
        noIpCert, noIpKey;
};

inline Credentials makeCredentials()
{
    crytest::Pki pki("ipc_client");
    const std::string ec = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
    const std::string sans = "-addext subjectAltName=IP:127.0.0.1,DNS:ipc.test";
    Credentials c;
    c.dir = pki.path("");
    c.clientKey = pki.key("client", ec);
    c.clientCert = pki.selfSigned("client-cert", c.clientKey, "/CN=ipc client");
    c.serverKey = pki.key("server", ec);
    c.serverCert = pki.selfSigned("server-cert", c.serverKey, "/CN=ipc server", sans);
    c.otherKey = pki.key("other", ec);
    c.otherCert = pki.selfSigned("other-cert", c.otherKey, "/CN=ipc server", sans);
    c.noIpKey = pki.key("noip", ec);
    c.noIpCert = pki.selfSigned("noip-cert", c.noIpKey, "/CN=ipc server", "-addext subjectAltName=DNS:ipc.test");
    // Valid for one day, ten days ago.
    c.expiredKey = pki.key("expired", ec);
    c.expiredCert = pki.path("expired-cert.pem");
    const std::string command = "cd '" + pki.path("") + "' && faketime -f -10d openssl req -x509 -key " +
                                c.expiredKey + " -subj /CN=expired -days 1 " + sans + " -out " + c.expiredCert +
                                " >/dev/null 2>&1";
    EXPECT_EQ(system(command.c_str()), 0) << command;
    return c;
}

inline const Credentials &credentials()
{
    static const Credentials made = makeCredentials();
    return made;
}

inline pb::Ref<inStack> loopbackStack()
{
    auto options = pb::adopt(inOptionsCreate());
    inOptionsSetFlags(options.ptr(), IN_FLAG_LOOPBACK_ONLY);
    return pb::adopt(inStackCreate(options.get(), nullptr));
}

/* X.509 options with the identity of cert and key, trusting only the trusted certificate. */
inline pb::Ref<struct cryX509StackOptions> pinnedX509(const std::string &cert, const std::string &key,
                                               const std::string &trusted)
{
    auto ident = pb::adopt(cryX509IdentityCreate());
    cryX509IdentitySetPrivateKey(ident.ptr(),
                                 pb::adopt(cryPkeyPrivateTryCreateFromPem(crytest::pemOfFile(key).get())).get());
    cryX509IdentitySetCertificate(ident.ptr(), crytest::certificateOfFile(cert).get());
    auto x509 = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetIdentityMode(x509.ptr(), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    cryX509StackOptionsSetIdentity(x509.ptr(), ident.get());
    cryX509StackOptionsSetTrustMode(x509.ptr(), CRY_X509_STACK_TRUST_MODE_FIXED);
    auto list = pb::adopt(cryX509CertificatesCreate());
    cryX509CertificatesAppendCertificate(list.ptr(), crytest::certificateOfFile(trusted).get());
    cryX509StackOptionsSetTrustedCertificates(x509.ptr(), list.get());
    return x509;
}

/* The client's TLS stack: its certificate, trusting only the server certificate given. */
inline pb::Ref<insStack> clientTlsStack(const std::string &trustedServerCert, PB_INT certificateFlags = 0)
{
    const Credentials &c = credentials();
    auto x509 = pb::adopt(cryX509StackCreate(pinnedX509(c.clientCert, c.clientKey, trustedServerCert).get(), nullptr));
    auto options = pb::adopt(insStackOptionsCreate());
    // Whole handshakes outlast the default 10 s on a loaded machine.
    insStackOptionsSetHandshakeTimeout(options.ptr(), pbtest::waitBoundMs / 2);
    insStackOptionsSetCryX509Stack(options.ptr(), x509.get());
    insStackOptionsSetCertificateFlags(options.ptr(), certificateFlags);
    return pb::adopt(insStackCreate(options.get(), nullptr));
}

/* A client with fixed stacks; a null TLS stack leaves it out. */
inline pb::Ref<ipcClient> fixedClient(PB_INT transport, PB_INT port, insStack *tls, const std::string &host = "127.0.0.1",
                                      inStack *in = nullptr)
{
    auto options = pb::adopt(ipcClientOptionsCreate());
    ipcClientOptionsSetTransport(options.ptr(), transport);
    ipcClientOptionsSetPort(options.ptr(), port);
    ipcClientOptionsSetInStack(options.ptr(), in ? pb::retain(in).get() : loopbackStack().get());
    if (tls) ipcClientOptionsSetInsStack(options.ptr(), tls);
    ipcClientOptionsSetHost(options.ptr(), pb::adopt(pbStringCreateFromCstr(host.c_str(), -1)).get());
    return pb::adopt(ipcClientCreate(options.get(), nullptr));
}

/* The whole lines of the case in a peer's output, without the tag. A line still being written is
   left out: a reader of the output file can see part of a write (a port cut short names another
   port). */
inline std::vector<std::string> caseLines(const std::string &all, const std::string &tag)
{
    std::vector<std::string> out;
    for (size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = all.substr(at, end - at);
        if (line.rfind(tag + " ", 0) == 0) out.push_back(line.substr(tag.size() + 1));
    }
    return out;
}

/* The rest of the case's first whole line "TAG key ..."; "?" when there is none. */
inline std::string caseValue(const std::string &all, const std::string &tag, const std::string &key)
{
    for (const std::string &line : caseLines(all, tag))
        if (line.rfind(key, 0) == 0) return line.size() > key.size() ? line.substr(key.size() + 1) : "";
    return "?";
}

/* ipc_client_peer.py: one process for a test, serving case after case. */
class Peer {
public:
    Peer() : child_({"/usr/bin/python3", sourcePath("test/ipc/client/ipc_client_peer.py")})
    {
        EXPECT_TRUE(child_.waitOutput("ready\n"));
    }

    /* Starts a case; its port, 0 when none came. */
    PB_INT serve(const std::string &tag, const std::string &mode, const std::string &script)
    {
        child_.write("serve " + tag + " " + mode + " " + script + "\n");
        return atoll(value(tag, "port").c_str());
    }

    /* "tls:..." with the server's certificate and key, the pinned client trusted. */
    static std::string tls(const std::string &cert, const std::string &key)
    {
        return "tls:" + cert + ":" + key + ":" + credentials().clientCert;
    }
    static std::string tls() { return tls(credentials().serverCert, credentials().serverKey); }

    /* The rest of the case's first line "TAG key ...", waiting for it; "?" when none came. */
    std::string value(const std::string &tag, const std::string &key)
    {
        std::string found = "?";
        (void)pbtest::waitFor(
            [&] {
                found = caseValue(child_.output(), tag, key);
                return found != "?";
            },
            "the peer's " + tag + " " + key);
        return found;
    }

    /* The case's lines so far, without the tag. */
    std::vector<std::string> lines(const std::string &tag) const { return caseLines(child_.output(), tag); }

    /* Waits for the case's end: "done" or "failed ...". */
    std::string end(const std::string &tag)
    {
        for (const std::string &what : {std::string(" done\n"), std::string(" failed ")}) {
            if (child_.output().find("\n" + tag + what) != std::string::npos) return what == " done\n" ? "done" : "failed";
        }
        if (!pbtest::waitFor(
                [&] {
                    const std::string all = child_.output();
                    return all.find("\n" + tag + " done\n") != std::string::npos ||
                           all.find("\n" + tag + " failed ") != std::string::npos;
                },
                "the peer's case " + tag))
            return "?";
        return end(tag);
    }

private:
    instest::Child child_;
};

}  // namespace ipcclienttest
