/* Any bytes as what a TLS client sends to a server channel: the channel runs its handshake on a
   TCP channel whose far end is in memory (it hands out the input, then ends) and must fail or
   finish without aborting; the channel and its implementation go once released. */
#include <mutex>
#include <string>

#include "cry/generate/cry_generate_certificate.h"
#include "cry/generate/cry_generate_ec_key_pair.h"
#include "cry/x509/cry_x509_identity.h"
#include "cry/x509stack/cry_x509_stack_options.h"
#include "in/base/in_address.h"
#include "in/base/in_flags.h"
#include "in/stack/in_options.h"
#include "in/tcp/in_tcp_channel_internal.h"
#include "ins/stack/ins_stack.h"
#include "ins/tls/ins_tls_channel_imp_private.h"
#include "ins_fuzz_support.h"
#include "pb/base/pb_signal.h"

namespace ins_tls_handshake_fuzz {

namespace {

/* The far end: the input to hand out, and the end signal (the peer's closure). */
std::mutex farLock;
std::string farInput;
size_t farOffset = 0;

pbSignal *endOf(pbObj *closure) { return pbSignalFrom(closure); }

void farHalt(pbObj *) {}
void farAnchor(pbObj *, trAnchor *) {}
void farConfiguration(pbObj *, inStack **, inTcpAddress **local, inTcpAddress **remote, PB_INT *flags)
{
    auto address = pb::adopt(inAddressTryCreateFromString(pb::adopt(pbStringCreateFromCstr("127.0.0.1", -1)).get()));
    if (local) pb::replace(local, inTcpAddressCreate(address.get(), 443));
    if (remote) pb::replace(remote, inTcpAddressCreate(address.get(), 40000));
    if (flags) *flags = 0;
}
PB_BOOL farEnd(pbObj *closure) { return pbSignalAsserted(endOf(closure)); }
void farEndAdd(pbObj *closure, pbSignalable *signalable) { pbSignalAddSignalable(endOf(closure), signalable); }
void farEndDel(pbObj *closure, pbSignalable *signalable) { pbSignalDelSignalable(endOf(closure), signalable); }
PB_BOOL farFalse(pbObj *) { return PB_FALSE; }
PB_BOOL farTrue(pbObj *) { return PB_TRUE; }
void farSignalable(pbObj *, pbSignalable *) {}
inTcpAddress *farMappedLocalAddress(pbObj *) { return nullptr; }
PB_INT farSend(pbObj *, const void *, PB_INT count) { return count; }
void farAlertable(pbObj *, pbAlertable *) {}
PB_INT farReceive(pbObj *closure, void *bytes, PB_INT max)
{
    std::lock_guard<std::mutex> guard(farLock);
    const size_t count = std::min(farInput.size() - farOffset, (size_t)max);
    memcpy(bytes, farInput.data() + farOffset, count);
    farOffset += count;
    // Everything handed out: the client has nothing more to say.
    if (count == 0) pbSignalAssert(endOf(closure));
    return (PB_INT)count;
}
void farTerminate(pbObj *) {}

/* A server stack with a fresh EC identity; clients without a certificate get further. Made per
   input, so nothing outlives the runtime (EC keys cost little). */
pb::Ref<insStack> serverStack()
{
    auto key = pb::adopt(cryTryGenerateEcKeyPair(CRY_PKEY_EC_NAMED_CURVE_PRIME256V1));
    PBFUZZ_CHECK(key);
    auto name = pb::adopt(pbStringCreateFromCstr("localhost", -1));
    auto cert = pb::adopt(cryTryGenerateCertificate(key.get(), name.get(), nullptr, 1));
    PBFUZZ_CHECK(cert);
    auto ident = pb::adopt(cryX509IdentityCreate());
    cryX509IdentitySetPrivateKey(ident.ptr(), key.get());
    cryX509IdentitySetCertificate(ident.ptr(), cert.get());
    auto x509 = pb::adopt(cryX509StackOptionsCreate());
    cryX509StackOptionsSetIdentityMode(x509.ptr(), CRY_X509_STACK_IDENTITY_MODE_FIXED);
    cryX509StackOptionsSetIdentity(x509.ptr(), ident.get());
    auto x509Stack = pb::adopt(cryX509StackCreate(x509.get(), nullptr));
    auto options = pb::adopt(insStackOptionsCreate());
    insStackOptionsSetCryX509Stack(options.ptr(), x509Stack.get());
    insStackOptionsSetCertificateFlags(options.ptr(), INS_STACK_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT);
    return pb::adopt(insStackCreate(options.get(), nullptr));
}

pb::Ref<inStack> loopbackStack()
{
    auto options = pb::adopt(inOptionsCreate());
    inOptionsSetFlags(options.ptr(), IN_FLAG_LOOPBACK_ONLY);
    return pb::adopt(inStackCreate(options.get(), nullptr));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("ins");
    pbfuzz::setInput(data, size);
    if (size > 65536) return 0;
    auto in = loopbackStack();
    auto stack = serverStack();
    {
        std::lock_guard<std::mutex> guard(farLock);
        farInput.assign((const char *)data, size);
        farOffset = 0;
    }
    auto end = pb::adopt(pbSignalCreate());
    auto peer = pb::adopt(inTcpChannelPeerCreate(pbSignalObj(end.get()), farHalt, farAnchor, farConfiguration, farEnd,
                                                 farEndAdd, farEndDel, farFalse, farSignalable, farSignalable, farTrue,
                                                 farSignalable, farSignalable, farMappedLocalAddress, farTrue,
                                                 farSignalable, farSignalable, farSend, farAlertable, farAlertable,
                                                 farReceive, farAlertable, farAlertable, farTerminate));
    auto tcp = pb::adopt(in___TcpChannelTryCreateWithPeer(in.get(), nullptr, nullptr, nullptr, peer.get(), nullptr));
    PBFUZZ_CHECK(tcp);
    auto chan =
        pb::adopt(insTlsChannelTryCreateWithTcpChannel(stack.get(), INS_MODE_SERVER, nullptr, tcp.get(), nullptr));
    PBFUZZ_CHECK(chan);
    auto done = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(done.get()));
    insTlsChannelActiveAddSignalable(chan.get(), signalable.get());
    // Every input ends: the far end runs dry, so the handshake fails at the latest then.
    PBFUZZ_CHECK(pbSignalWaitTimed(done.get(), 30000));
    insTlsChannelActiveDelSignalable(chan.get(), signalable.get());
    PBFUZZ_CHECK(insTlsChannelError(chan.get()) || !insTlsChannelEnd(chan.get()));
    return 0;
}

}  // namespace ins_tls_handshake_fuzz
