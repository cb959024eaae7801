/* Two DTLS sessions on ios that a wire joins: a server session (INS_DTLS_FLAG_SERVER unless told
   otherwise) at 127.0.0.1:5000 and a client session at 127.0.0.1:6000, each over a stack of its
   own; and the record types the wire saw. */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ins/dtls/ins_dtls_channel.h"
#include "ins/dtls/ins_dtls_session.h"
#include "ins_dtls_session_test_support.h"

namespace instest::dtls {

/* The DTLS handshake message type of a datagram that starts with a handshake record, else -1. */
int handshakeType(inUdpPacket *packet);

struct Pair {
    struct Setup {
        StackSetup server;
        StackSetup client{.identity = "client"};
        PB_INT serverFlags = 1;
        insDtlsSrtpOptions *srtp = nullptr;
        Wire::Filter filter;
    };
    explicit Pair(const Setup &setup);
    ~Pair();

    /* A client channel to the server's address; with sans, the policy's acceptable SANs. */
    pb::Ref<insDtlsChannel> connect(const std::vector<std::string> &sans = {"server.example"});
    /* The next server-side channel, waiting at most ms for one. */
    pb::Ref<insDtlsChannel> accept(int ms = 10000);

    /* Handshake types each direction carried, in order (0: client to server). */
    std::vector<int> types(int direction) const;

    /* The ClientHellos the wire carried, in order: the handshake message of each, which a
       retransmission repeats byte for byte, and whether it carried a cookie. */
    struct Hello {
        std::string message;
        bool cookie;
    };
    std::vector<Hello> clientHellos() const;

    pb::Ref<insStack> serverStack, clientStack;
    pb::Ref<inStack> ip;
    pb::Ref<insDtlsIo> serverIo, clientIo;
    pb::Ref<inUdpAddress> serverAddress, clientAddress;
    pb::Ref<insDtlsSession> server, client;
    std::unique_ptr<Wire> wire;

private:
    mutable std::mutex mutex_;
    std::vector<int> types_[2];
    std::vector<Hello> hellos_;
};

bool activeWithoutError(insDtlsChannel *channel, int ms = 10000);

}  // namespace instest::dtls
