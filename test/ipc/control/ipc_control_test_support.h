/* What the control protocol tests share: a plain TCP IPC server on loopback, the codec values
   they build payloads from, and a controllable's backend. */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "in/base/in_flags.h"
#include "in/stack/in_options.h"
#include "in/stack/in_stack.h"
#include "ipc/server/ipc_server.h"
#include "ipc/server/ipc_server_options.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace ipccontroltest {

/* A TCP server on 127.0.0.1, up when made. */
struct LoopbackServer {
    LoopbackServer()
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd, (sockaddr *)&a, sizeof a);
        getsockname(fd, (sockaddr *)&a, &len);
        close(fd);
        port = ntohs(a.sin_port);
        auto in = pb::adopt(inOptionsCreate());
        inOptionsSetFlags(in.ptr(), IN_FLAG_LOOPBACK_ONLY);
        stack = pb::adopt(inStackCreate(in.get(), nullptr));
        auto options = pb::adopt(ipcServerOptionsCreate());
        ipcServerOptionsSetTransport(options.ptr(), IPC_TRANSPORT_TCP);
        ipcServerOptionsSetPort(options.ptr(), port);
        ipcServerOptionsSetInStack(options.ptr(), stack.get());
        server = pb::adopt(ipcServerCreate(options.get(), nullptr));
        EXPECT_TRUE(pbtest::waitFor([&] { return ipcServerUp(server.get()) != PB_FALSE; }, "the server up"));
    }
    PB_INT port = 0;
    pb::Ref<inStack> stack;
    pb::Ref<ipcServer> server;
};

/* Bytes as lower-case hex without blanks. */
inline std::string hexOf(pbBuffer *buf)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const uint8_t *p = (const uint8_t *)pbBufferBacking(buf);
    for (PB_INT i = 0; i < pbBufferLength(buf); i++) out += {digits[p[i] >> 4], digits[p[i] & 15]};
    return out;
}

inline std::string hexOf(pbEncoder *enc) { return hexOf(pb::adopt(pbEncoderBuffer(enc)).get()); }

/* A store as the protocol sends it (legacy binary store). */
inline std::string storeHex(pbStore *store)
{
    auto enc = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeStore(enc.get(), store);
    return hexOf(enc.get());
}

inline std::string identifierText(pbIdentifier *ident) { return pbtest::textOf(pbIdentifierString(ident)); }

/* One member "key" with the value. */
inline pb::Ref<pbStore> stateWith(const char *value)
{
    auto store = pb::adopt(pbStoreCreate());
    auto text = pb::adopt(pbStringCreateFromCstr(value, -1));
    pbStoreSetValueCstr(store.ptr(), "key", -1, text.get());
    return store;
}

}  // namespace ipccontroltest
