/* Helpers of the TLS transfer and listener tests: credentials, stacks, waits, streams, children. */
#include "ins/support/ins_tls_transfer_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509stack/cry_x509_stack.h"
#include "cry/x509stack/cry_x509_stack_identity_mode.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "in/base/in_address_version.h"
#include "in/base/in_flags.h"
#include "in/stack/in_options.h"
#include "in/tcp/in_tcp_channel_listener.h"
#include "ins/stack/ins_stack.h"
#include "ins/stack/ins_stack_options.h"
#include "pb/base/pb_alert.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "pb/sys/pb_timestamp.h"
#include "support/pb_test_support.h"

// Surrounds a channel under test with what a transfer needs: credentials, TLS and loopback IP
// stacks, a connected client and server, and streams whose SHA-256 can be compared. credentials()
// feeds tlsStack(), connectedPair() joins two such stacks over a loopback TCP listener, and
// sendStream() and receiveStream() then move bytes that fill() makes from a seed and an offset.
// Both transfer calls block on one channel, so a stream larger than the buffers in between needs
// its two ends driven at the same time. The credentials and the byte table are function-local
// statics, made on first use and only read afterwards.
extern char **environ;

namespace instlstest {

namespace {

using Clock = std::chrono::steady_clock;

// The steps build on each other's files: the CA key signs the CA certificate, and both sign the
// leaves. The result holds paths rather than key material, so the files must outlast every later
// identityOf() call.
Credentials makeCredentials()
{
    crytest::Pki pki("ins_tls_transfer");
    Credentials c;
    c.dir = pki.path("");
    const std::string ec = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
    const std::string caKey = pki.key("ca", ec);
    c.caCert = pki.selfSigned("ca-cert", caKey, "/CN=transfer test CA",
                              "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign");
    // Both leaves are signed with this one section, so the client certificate too carries both
    // extended key usages and the localhost names, and either leaf can play either role.
    const std::string ext = pki.write("leaf.ext",
                                      "[server]\nsubjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n"
                                      "extendedKeyUsage=serverAuth,clientAuth\n");
    c.serverKey = pki.key("server", ec);
    c.serverCert = pki.signedBy("server-cert", c.serverKey, "/CN=localhost", c.caCert, caKey, "2", ext, "server");
    c.clientKey = pki.key("client", ec);
    c.clientCert = pki.signedBy("client-cert", c.clientKey, "/CN=localhost", c.caCert, caKey, "3", ext, "server");
    return c;
}

// Reads both files again on each call. A key that does not parse is reported with its path.
pb::Ref<cryX509Identity> identityOf(const std::string &certPath, const std::string &keyPath)
{
    auto ident = pb::adopt(cryX509IdentityCreate());
    auto key = pb::adopt(cryPkeyPrivateTryCreateFromPem(crytest::pemOfFile(keyPath).get()));
    EXPECT_TRUE(key) << keyPath;
    cryX509IdentitySetPrivateKey(ident.ptr(), key.get());
    cryX509IdentitySetCertificate(ident.ptr(), crytest::certificateOfFile(certPath).get());
    return ident;
}

pb::Ref<insStack> stackOf(struct insStackOptions *options) { return pb::adopt(insStackCreate(options, nullptr)); }

}  // namespace

const Credentials &credentials()
{
    // The first caller runs the openssl commands while other threads wait for the result; a
    // program that never asks for credentials does not pay for them.
    static const Credentials made = makeCredentials();
    return made;
}

// Builds from the inside out: identity and trust go into the X.509 options, the X.509 stack is
// made from those, and the TLS options then refer to that stack.
pb::Ref<insStack> tlsStack(PB_INT certificateFlags, bool clientIdentity, PB_INT handshakeTimeout, PB_INT stackFlags)
{
    const Credentials &c = credentials();
    auto x509Options = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetIdentityMode(x509Options.ptr(), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    auto ident = clientIdentity ? identityOf(c.clientCert, c.clientKey) : identityOf(c.serverCert, c.serverKey);
    cryX509StackOptionsSetIdentity(x509Options.ptr(), ident.get());
    auto trusted = pb::adopt(cryX509CertificatesCreate());
    // The test CA is the one certificate appended here, and it signed both leaves, so a client
    // stack and a server stack from this function can validate each other.
    cryX509CertificatesAppendCertificate(trusted.ptr(), crytest::certificateOfFile(c.caCert).get());
    cryX509StackOptionsSetTrustedCertificates(x509Options.ptr(), trusted.get());
    auto x509Stack = pb::adopt(cryX509StackCreate(x509Options.get(), nullptr));

    auto options = pb::adopt(insStackOptionsCreate());
    insStackOptionsSetCryX509Stack(options.ptr(), x509Stack.get());
    insStackOptionsSetCertificateFlags(options.ptr(), certificateFlags);
    // Zero means that the option is not touched, so this parameter cannot be used to set the flags
    // to 0 explicitly.
    if (stackFlags) insStackOptionsSetFlags(options.ptr(), stackFlags);
    // Only negative values are replaced: 500 stays 500 and 0 is passed on as 0, while -1 becomes
    // half the wait bound.
    insStackOptionsSetHandshakeTimeout(options.ptr(), handshakeTimeout >= 0 ? handshakeTimeout : instest::kHandshakeTimeoutMs);
    return stackOf(options.get());
}

pb::Ref<insStack> stackWithoutContext()
{
    auto options = pb::adopt(insStackOptionsCreate());
    // The X.509 stack is given by name instead of as an object, and nothing in these helpers sets
    // one up under this name.
    insStackOptionsSetCryX509StackName(options.ptr(), crytest::str("transferTestMissingX509").get());
    return stackOf(options.get());
}

pb::Ref<inStack> loopbackStack(const std::string &host)
{
    auto options = pb::adopt(inOptionsCreate());
    inOptionsSetFlags(options.ptr(), IN_FLAG_LOOPBACK_ONLY);
    if (host.find(':') != std::string::npos) inOptionsSetAddressVersion(options.ptr(), IN_ADDRESS_VERSION_6);
    auto stack = pb::adopt(inStackCreate(options.get(), nullptr));
    // The deadline is fixed once before the first round, so the rounds together, not each of them,
    // are bounded by waitBoundMs.
    for (const PB_INT end = pb___Timestamp() + pbtest::waitBoundMs;
         !inStackUp(stack.get()) && pb___Timestamp() < end;) {
        // Each round has a signal of its own, so one that fired in an earlier round cannot make
        // the next wait return at once.
        auto fired = pb::adopt(pbSignalCreate());
        auto signalable = pb::adopt(pbSignalableCreateWithSignal(fired.get()));
        inStackUpdateAddSignalable(stack.get(), signalable.get());
        // Asked again after registering, because the stack may have come up since the loop
        // condition was tested. The short wait also limits what a missed update could cost to 10
        // ms.
        if (!inStackUp(stack.get())) pbSignalWaitTimed(fired.get(), 10);
        // Unregistered in the same round, so that the stack does not gather one signalable per
        // round.
        inStackUpdateDelSignalable(stack.get(), signalable.get());
    }
    EXPECT_TRUE(inStackUp(stack.get())) << host;
    return stack;
}

pb::Ref<inTcpAddress> tcpAddress(const std::string &host, PB_INT port)
{
    auto address = pb::adopt(inAddressTryCreateFromString(crytest::str(host).get()));
    return pb::adopt(inTcpAddressCreate(address.get(), port));
}

// Receives into a scratch buffer on each check and drops the data, because the end may only show
// once the data ahead of it has been read. Call it after the test has read all it wants to look
// at.
bool waitEnd(insTlsChannel *chan)
{
    return waitUntil(chan, [&] {
        auto scratch = pb::adopt(pbBufferCreate());
        insTlsChannelReceive(chan, scratch.ptr(), -1);
        return insTlsChannelEnd(chan);
    });
}

// Returns without waiting for the handshake, and the reference is null if the channel could not be
// created. Callers check it and then use waitActive().
pb::Ref<insTlsChannel> connect(insStack *stack, inStack *ipStack, const std::string &host, PB_INT port, PB_INT tcpFlags)
{
    return pb::adopt(insTlsChannelTryCreate(stack, nullptr, ipStack, nullptr, nullptr, nullptr, -1,
                                            tcpAddress(host, port).get(), tcpFlags, nullptr));
}

// A step that fails records an expectation and returns the pair as far as it got, so client,
// server or both may be null and a test must check them before use.
Pair connectedPair(insStack *clientStack, insStack *serverStack, const std::string &host, PB_INT tcpFlags,
                   inStack *givenIpStack)
{
    Pair pair;
    // A given stack is retained, so that both branches yield a reference this function owns and
    // releases.
    auto ipStack = givenIpStack ? pb::retain(givenIpStack) : loopbackStack(host);
    auto lsn =
        pb::adopt(inTcpChannelListenerTryCreate(ipStack.get(), nullptr, nullptr, nullptr, -1, tcpFlags, nullptr));
    EXPECT_TRUE(lsn);
    if (!lsn) return pair;
    // The listener was created without a local address or a chosen port, so the port it really got
    // has to be read back before the client can connect.
    const PB_INT port = inTcpAddressPort(pb::adopt(inTcpChannelListenerLocalAddress(lsn.get())).get());
    pair.client = connect(clientStack, ipStack.get(), host, port, tcpFlags);
    EXPECT_TRUE(pair.client);
    pb::Ref<inTcpChannelProposal> prop;
    // Each poll stores its result in prop, so the proposal that ends the wait is the one accepted
    // below.
    EXPECT_TRUE(
        pbtest::waitFor([&] { return (prop = pb::adopt(inTcpChannelListenerListen(lsn.get()))).get() != nullptr; },
                        "the client's connection"));
    if (!prop || !pair.client) return pair;
    auto tcp = pb::adopt(inTcpChannelProposalAccept(prop.get()));
    pair.server =
        pb::adopt(insTlsChannelTryCreateWithTcpChannel(serverStack, INS_MODE_SERVER, nullptr, tcp.get(), nullptr));
    EXPECT_TRUE(pair.server);
    if (!pair.server) return pair;
    // The waits come only now because a handshake needs both ends: waiting for the client before
    // the server channel exists would run into the time-out.
    EXPECT_TRUE(waitActive(pair.client.get()));
    EXPECT_TRUE(waitActive(pair.server.get()));
    return pair;
}

void fill(uint8_t *bytes, size_t count, uint64_t seed, uint64_t offset)
{
    // A stream is a window on one table of splitmix64 bytes whose length is no power of two, so
    // neither records nor blocks line up with its repetitions; any slice can be made on its own.
    static const std::vector<uint8_t> table = [] {
        // The length is 1048589 bytes. With the fixed start value below, the contents are the same
        // in every run.
        std::vector<uint8_t> t((1u << 20) + 13);
        uint64_t x = 0x243f6a8885a308d3ULL;
        for (uint8_t &b : t) {
            uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            b = (uint8_t)(z ^ (z >> 31));
        }
        return t;
    }();
    // The seed shifts the window by 104729 bytes per unit. Seed 1 at offset 0 starts at 104729; at
    // offset 1048576 the sum 1153305 wraps to 104716, so blocks one MiB apart start 13 bytes apart
    // in the table.
    size_t at = (size_t)((offset + seed * 104729) % table.size());
    while (count > 0) {
        // Copies up to the table's end and goes on from its start: with at = 1048580 and count =
        // 16384, the first pass copies 9 bytes and the second 16375.
        const size_t n = std::min(count, table.size() - at);
        memcpy(bytes, table.data() + at, n);
        bytes += n;
        count -= n;
        at = 0;
    }
}

namespace {

// Lets unique_ptr release the context with OpenSSL's own function on every way out.
struct DigestFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestFree>;

Digest sha256()
{
    Digest d(EVP_MD_CTX_new());
    EVP_DigestInit_ex(d.get(), EVP_sha256(), nullptr);
    return d;
}

// Finalizes the context, so it is called once per digest and nothing may be added afterwards.
std::string hexOf(EVP_MD_CTX *d)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(d, md, &len);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; i++) {
        // The high half comes first: 0xa7 becomes "a7".
        out += digits[md[i] >> 4];
        out += digits[md[i] & 15];
    }
    return out;
}

}  // namespace

// Gives the same lower-case form as the stream functions, so bytes kept by a test can be compared
// with their results.
std::string sha256Hex(const std::string &bytes)
{
    auto d = sha256();
    EVP_DigestUpdate(d.get(), bytes.data(), bytes.size());
    return hexOf(d.get());
}

// Only bytes the channel took are hashed and counted. The counter sent is also the stream offset
// of the next block, so the data stays continuous however the channel splits it.
std::string sendStream(insTlsChannel *chan, uint64_t count, uint64_t seed, size_t block, bool terminate, int ms)
{
    auto d = sha256();
    auto buf = pb::adopt(pbBufferCreate());
    std::vector<uint8_t> chunk(block);
    auto sendable = pb::adopt(pbAlertCreate());
    auto mirror = pb::adopt(pbAlertableCreateWithAlert(sendable.get()));
    uint64_t sent = 0;
    size_t chunkOffset = 0, chunkLength = 0;
    const bool done = waitUntil(
        chan,
        [&] {
            // An ended channel also leaves this loop and makes the predicate true, which stops the
            // wait early; the comparison of sent with count at the return then tells that case
            // apart.
            while (sent < count && !insTlsChannelEnd(chan)) {
                // The send alert is unset while TCP takes nothing: sending on regardless would
                // pile the stream up in memory.
                pbAlertUnset(sendable.get());
                // Unsetting the alert and registering again asks for the present state: if the
                // alert is still unset after this call, the channel cannot send now.
                insTlsChannelSendAddAlertable(chan, mirror.get());
                if (!pbAlertIsSet(sendable.get())) return false;
                // A new block is made only when the last one is used up. For count 40000 and block
                // 16384 the blocks are 16384, 16384 and 7232 bytes; if 10000 bytes of the first
                // are taken, the next call offers its remaining 6384.
                if (chunkOffset == chunkLength) {
                    chunkLength = (size_t)std::min<uint64_t>(block, count - sent);
                    fill(chunk.data(), chunkLength, seed, sent);
                    pbBufferClear(buf.ptr());
                    pbBufferAppendBytes(buf.ptr(), chunk.data(), (PB_INT)chunkLength);
                    chunkOffset = 0;
                }
                const PB_INT taken =
                    insTlsChannelSend(chan, buf.get(), (PB_INT)chunkOffset, (PB_INT)(chunkLength - chunkOffset));
                if (taken == 0) return false;
                EVP_DigestUpdate(d.get(), chunk.data() + chunkOffset, (size_t)taken);
                chunkOffset += (size_t)taken;
                sent += (uint64_t)taken;
            }
            return true;
        },
        ms, instest::Wake::kSend);
    insTlsChannelSendDelAlertable(chan, mirror.get());
    // Done after a failed wait as well, so the far end does not go on waiting for the rest.
    if (terminate) insTlsChannelTerminate(chan);
    return done && sent == count ? hexOf(d.get()) : "";
}

// Takes whatever is there, so the total may exceed count. Unlike sendStream() it returns a digest
// after a time-out or an early end too, so a caller should also compare received.
std::string receiveStream(insTlsChannel *chan, uint64_t count, uint64_t *received, int ms, uint64_t *idleWakes)
{
    auto d = sha256();
    uint64_t got = 0, idle = 0;
    auto buf = pb::adopt(pbBufferCreate());
    waitUntil(
        chan,
        [&] {
            // any stays false only during the first pass of a check. Receiving 5000, 300 and then
            // 0 bytes counts no idle wake; getting 0 at once counts one.
            for (bool any = false;; any = true) {
                pbBufferClear(buf.ptr());
                const PB_INT n = insTlsChannelReceive(chan, buf.ptr(), -1);
                if (n > 0) {
                    EVP_DigestUpdate(d.get(), pbBufferBacking(buf.get()), (size_t)n);
                    got += (uint64_t)n;
                    continue;
                }
                idle += any ? 0 : 1;
                // The end is tested only after a receive brought nothing, so data that came before
                // the end is still hashed.
                return got >= count || insTlsChannelEnd(chan);
            }
        },
        ms, instest::Wake::kReceive);
    if (received) *received = got;
    if (idleWakes) *idleWakes = idle;
    return hexOf(d.get());
}

// Collects in one buffer that is not cleared between wakes. The result can be longer than count,
// or shorter after the channel's end or 20 seconds, so callers check its length.
std::string receive(insTlsChannel *chan, size_t count)
{
    auto buf = pb::adopt(pbBufferCreate());
    waitUntil(
        chan,
        [&] {
            while (insTlsChannelReceive(chan, buf.ptr(), -1) > 0) {
            }
            return (size_t)pbBufferLength(buf.get()) >= count || insTlsChannelEnd(chan);
        },
        20000, instest::Wake::kReceive);
    const uint8_t *bytes = pbBufferBacking(buf.get());
    // The backing is tested first because it may be null when nothing came.
    return bytes ? std::string((const char *)bytes, (size_t)pbBufferLength(buf.get())) : std::string();
}

PythonPeer::PythonPeer(const std::string &mode, const std::string &host, const std::string &keylog)
    : child_([&] {
          const Credentials &c = credentials();
          std::vector<std::string> argv = {"/usr/bin/python3",
                                           crytest::sourcePath("test/ins/tls/ins_tls_transfer_peer.py"),
                                           mode,
                                           host,
                                           c.serverCert,
                                           c.serverKey};
          // Appended only when given, so the script sees a missing argument and not an empty one.
          if (!keylog.empty()) argv.push_back(keylog);
          return argv;
      }(),
             kOutputOnly)
{
    // The peer's first line is its port, and construction blocks up to 20 seconds for it. No line,
    // or one that does not start with a number, gives port 0; later lines are left for line().
    const std::string first = child_.line(20000);
    port_ = first.empty() ? 0 : atoi(first.c_str());
}

void PythonPeer::go() const
{
    // kill() with 0 or a negative pid addresses process groups, which could include the test
    // itself, so a child that did not start is skipped.
    if (child_.pid() > 0) kill(child_.pid(), SIGUSR1);
}

}  // namespace instlstest
