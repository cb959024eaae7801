/* Helpers of the DTLS io, BIO and SRTP tests: datagrams and addresses from plain values. */
#pragma once

#include <string>

#include "in/udp/in_udp_address.h"
#include "in/udp/in_udp_packet.h"
#include "ins/dtls/ins_dtls_io.h"
#include "pb/runtime/pb_ref.h"

namespace instest {

/* An address from its host text ("127.0.0.1", "::1") and port. */
pb::Ref<inUdpAddress> udpAddress(const std::string &host, PB_INT port);
pb::Ref<inUdpPacket> packet(inUdpAddress *remote, const std::string &payload);
/* The payload's bytes; the remote address as it prints. */
std::string payloadOf(inUdpPacket *packet);
std::string remoteOf(inUdpPacket *packet);
/* Whether an alert registered now would fire at once: the receive or the send alert is set. */
bool receiveAlertSet(insDtlsIo *io);
bool sendAlertSet(insDtlsIo *io);

}  // namespace instest
