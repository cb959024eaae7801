/* The input as datagrams from four peers into a server session on an io: each datagram is a byte
   whose low two bits pick the peer, two bytes of length and the payload. The session answers
   what it can (cookie exchanges, associations) and never aborts; each input gets a session of its
   own, whose datagrams and associations are taken and freed, so memory stays bounded. */
#include <unistd.h>

#include <algorithm>

#include "in/base/in_address.h"
#include "in/stack/in_options.h"
#include "in/stack/in_stack.h"
#include "in/udp/in_udp_address.h"
#include "in/udp/in_udp_packet.h"
#include "ins/dtls/ins_dtls_channel.h"
#include "ins/dtls/ins_dtls_io_private.h"
#include "ins/dtls/ins_dtls_session.h"
#include "ins/stack/ins_stack.h"
#include "ins/stack/ins_stack_cry_x509_stack_fallback_mode.h"
#include "ins/stack/ins_stack_options.h"
#include "ins_fuzz_support.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"

namespace ins_dtls_session_fuzz {

namespace {

pb::Ref<inUdpAddress> peer(const char *host, PB_INT port)
{
    auto address = pb::adopt(inAddressTryCreateFromString(pb::adopt(pbStringCreateFromCstr(host, -1)).get()));
    return pb::adopt(inUdpAddressCreate(address.get(), port));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("ins");
    pbfuzz::setInput(data, size);
    // A fresh stack and session per input: nothing one input leaves steers the next.
    auto options = pb::adopt(insStackOptionsCreate());
    insStackOptionsSetCryX509StackFallbackMode(options.ptr(), INS_STACK_CRY_X509_STACK_FALLBACK_MODE_BLANK);
    auto stack = pb::adopt(insStackCreate(options.get(), nullptr));
    auto ipOptions = pb::adopt(inOptionsCreate());
    inOptionsSetAddress(ipOptions.ptr(), pb::adopt(inUdpAddressAddress(peer("127.0.0.1", 1).get())).get());
    auto ip = pb::adopt(inStackCreate(ipOptions.get(), nullptr));
    auto io = pb::adopt(insDtlsIoCreate());
    auto session =
        pb::adopt(insDtlsSessionTryCreateWithIo(stack.get(), INS_DTLS_FLAG_SERVER, ip.get(), io.get(), nullptr, nullptr));
    PBFUZZ_CHECK(session);
    // Sources of datagrams written into the in-memory io (no socket), one outside loopback.
    const pb::Ref<inUdpAddress> peers[4] = {peer("127.0.0.1", 4000), peer("127.0.0.2", 4001), peer("::1", 4002),
                                            peer("192.0.2.1", 4003)};
    size_t at = 0;
    while (at + 3 <= size) {
        const size_t length = std::min<size_t>((size_t)data[at + 1] << 8 | data[at + 2], size - at - 3);
        at += 3;
        auto packet = pb::adopt(inUdpPacketCreateWithPayloadBytes(peers[data[at - 3] & 3].get(), data + at, (PB_INT)length));
        insDtlsIoReceiveWrite(io.get(), packet.get());
        at += length;
    }
    // Until the session's process has taken every datagram, at most a second.
    for (int i = 0; i < 1000 && ins___DtlsIoReceiveReadable(io.get()); i++) usleep(1000);
    while (auto sent = pb::adopt(insDtlsIoSendRead(io.get()))) {}
    // Taken and freed: each association closes on its own.
    while (auto channel = pb::adopt(insDtlsSessionListen(session.get()))) {}
    // The session ends once its last association unregistered; returning earlier leaves their
    // processes running past the last input.
    insDtlsSessionTerminate(session.get());
    auto ended = pb::adopt(pbSignalCreate());
    auto onEnd = pb::adopt(pbSignalableCreateWithSignal(ended.get()));
    insDtlsSessionEndAddSignalable(session.get(), onEnd.get());
    PBFUZZ_CHECK(pbSignalWaitTimed(ended.get(), 10000));
    insDtlsSessionEndDelSignalable(session.get(), onEnd.get());
    return 0;
}

}  // namespace ins_dtls_session_fuzz
