/* Two DTLS sessions joined by a wire. */
#include "ins_dtls_pair_test_support.h"

#include <algorithm>

#include "ins/base/ins_policy.h"
#include "pb/base/pb_buffer.h"

namespace instest::dtls {

// Joins a client and a server DTLS session through a Wire and records the handshake messages that
// pass. The callback given to the wire notes the type of each datagram by direction, the byte
// after the 13-byte record header or -1 when the first record is no handshake, and for a
// ClientHello also the message and whether it has a cookie. Only then does the filter from the
// setup decide about the datagram. connect() opens a channel from the client session, accept()
// polls the server session for one, and types() and clientHellos() return copies taken under the
// callback's mutex.
int handshakeType(inUdpPacket *packet)
{
    auto payload = pb::adopt(inUdpPacketPayload(packet));
    if (pbBufferLength(payload.get()) < 14 || pbBufferBacking(payload.get())[0] != 22) return -1;
    return pbBufferBacking(payload.get())[13];
}

namespace {

/* The first record's handshake message of a datagram, and whether a ClientHello body carries a
   cookie: after its version, random and session id comes the cookie's length. */
std::string handshakeMessage(inUdpPacket *packet)
{
    auto payload = pb::adopt(inUdpPacketPayload(packet));
    const uint8_t *bytes = pbBufferBacking(payload.get());
    const size_t length = (size_t)pbBufferLength(payload.get());
    if (length < 13) return "";
    // The record's length is in bytes 11 and 12, high byte first: 0x00 0x9c gives 156. The minimum
    // keeps the read inside a datagram shorter than it claims, and records after the first are
    // left out.
    const size_t record = std::min(length - 13, (size_t)(bytes[11] << 8 | bytes[12]));
    return std::string((const char *)bytes + 13, record);
}

bool helloHasCookie(const std::string &message)
{
    // Handshake header, version and random take 46 bytes. With an empty session id the cookie's
    // length is at 47, with one of 32 bytes at 79.
    const size_t sessionIdAt = 12 + 2 + 32;
    if (message.size() <= sessionIdAt) return false;
    // The cast matters where char is signed: a length byte above 127 would otherwise count
    // backwards.
    const size_t cookieAt = sessionIdAt + 1 + (uint8_t)message[sessionIdAt];
    return message.size() > cookieAt && message[cookieAt] != 0;
}

}  // namespace

Pair::Pair(const Setup &setup)
{
    serverStack = stack(setup.server);
    clientStack = stack(setup.client);
    ip = loopbackStack();
    serverIo = pb::adopt(insDtlsIoCreate());
    clientIo = pb::adopt(insDtlsIoCreate());
    serverAddress = udpAddress("127.0.0.1", 5000);
    clientAddress = udpAddress("127.0.0.1", 6000);
    server = pb::adopt(insDtlsSessionTryCreateWithIo(serverStack.get(), setup.serverFlags, ip.get(), serverIo.get(),
                                                     setup.srtp, nullptr));
    client = pb::adopt(
        insDtlsSessionTryCreateWithIo(clientStack.get(), 0, ip.get(), clientIo.get(), setup.srtp, nullptr));
    // A copy for the callback to hold, since setup is only a reference and may be gone when the
    // wire calls. The callback also holds this, so the Pair has to stay where it was built.
    Wire::Filter filter = setup.filter;
    // Direction 0 of the wire carries what the client sends.
    wire = std::make_unique<Wire>(clientIo.get(), clientAddress.get(), serverIo.get(), serverAddress.get(),
                                  [this, filter](int direction, inUdpPacket *packet) {
                                      {
                                          // The lock ends with this block, before the filter is
                                          // called, so a filter may itself call types() or
                                          // clientHellos() without a deadlock. What the filter
                                          // refuses has been recorded too.
                                          std::lock_guard<std::mutex> lock(mutex_);
                                          const int type = handshakeType(packet);
                                          types_[direction].push_back(type);
                                          if (direction == 0 && type == 1) {
                                              const std::string message = handshakeMessage(packet);
                                              hellos_.push_back({message, helloHasCookie(message)});
                                          }
                                      }
                                      return !filter || filter(direction, packet);
                                  });
}

// The wire goes first, while the mutex and the lists that its callback writes still exist.
Pair::~Pair() { wire.reset(); }

pb::Ref<insDtlsChannel> Pair::connect(const std::vector<std::string> &sans)
{
    auto policy = pb::adopt(insPolicyCreate());
    // Without names the policy stays as it was created; an empty list is not set on it.
    if (!sans.empty()) insPolicySetAcceptableSans(policy.ptr(), dnsSans(sans).get());
    return pb::adopt(insDtlsChannelTryCreate(client.get(), policy.get(), serverAddress.get(), nullptr));
}

pb::Ref<insDtlsChannel> Pair::accept(int ms)
{
    pb::Ref<insDtlsChannel> channel;
    // The assignment inside the condition keeps the channel that ended the polling; when none came
    // within ms, the returned reference is null.
    within([&] { return (channel = pb::adopt(insDtlsSessionListen(server.get()))).get() != nullptr; }, ms);
    return channel;
}

std::vector<int> Pair::types(int direction) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return types_[direction];
}

std::vector<Pair::Hello> Pair::clientHellos() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return hellos_;
}

bool activeWithoutError(insDtlsChannel *channel, int ms)
{
    // The error is read only once the channel is active, so a channel that is not active within ms
    // gives false whatever its error says.
    return within([&] { return insDtlsChannelActive(channel); }, ms) && !insDtlsChannelError(channel);
}

}  // namespace instest::dtls
