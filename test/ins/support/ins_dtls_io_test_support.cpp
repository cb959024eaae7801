/* Helpers of the DTLS io, BIO and SRTP tests. */
#include "ins/support/ins_dtls_io_test_support.h"

#include "in/base/in_address.h"
#include "ins/dtls/ins_dtls_io_private.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signal.h"
#include "pb/sys/pb_abort.h"
#include "support/pb_test_support.h"

namespace instest {

pb::Ref<inUdpAddress> udpAddress(const std::string &host, PB_INT port)
{
    auto text = pb::adopt(pbStringCreateFromCstr(host.c_str(), -1));
    auto address = pb::adopt(inAddressTryCreateFromString(text.get()));
    PB_ASSERT(address);
    return pb::adopt(inUdpAddressCreate(address.get(), port));
}

pb::Ref<inUdpPacket> packet(inUdpAddress *remote, const std::string &payload)
{
    return pb::adopt(inUdpPacketCreateWithPayloadBytes(remote, payload.data(), (PB_INT)payload.size()));
}

std::string payloadOf(inUdpPacket *packet)
{
    auto payload = pb::adopt(inUdpPacketPayload(packet));
    return std::string((const char *)pbBufferBacking(payload.get()), (size_t)pbBufferLength(payload.get()));
}

std::string remoteOf(inUdpPacket *packet)
{
    return pbtest::textOf(inUdpAddressToString(pb::adopt(inUdpPacketRemoteAddress(packet)).get()));
}

namespace {

template <void (*add)(insDtlsIo *, pbAlertable *), void (*del)(insDtlsIo *, pbAlertable *)>
bool alertSet(insDtlsIo *io)
{
    auto signal = pb::adopt(pbSignalCreate());
    auto alertable = pb::adopt(pbAlertableCreateWithSignal(signal.get()));
    add(io, alertable.get());
    const bool set = pbSignalAsserted(signal.get());
    del(io, alertable.get());
    return set;
}

}  // namespace

bool receiveAlertSet(insDtlsIo *io)
{
    return alertSet<ins___DtlsIoReceiveReadAddAlertable, ins___DtlsIoReceiveReadDelAlertable>(io);
}

bool sendAlertSet(insDtlsIo *io) { return alertSet<insDtlsIoSendReadAddAlertable, insDtlsIoSendReadDelAlertable>(io); }

}  // namespace instest
