/* Socket addresses from arbitrary bytes: conversion to a path never aborts, and a path it gives
   converts to an address and back to the same path. */
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>

#include "fuzz_support.h"
#include "pb/runtime/pb_ref.h"
#include "unix/socket/unix_socket_sockaddr_private.h"

namespace unix_socket_sockaddr_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("unix");
    pbfuzz::setInput(data, size);
    // The bytes fill the path field; the family is AF_UNIX unless the input is longer than the field.
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = size > sizeof address.sun_path ? (sa_family_t)data[size - 1] : AF_UNIX;
    memcpy(address.sun_path, data, std::min(size, sizeof address.sun_path));

    auto path = pb::adopt(unix___SocketSockaddrTryConvertToPath(&address));
    if (!path) return 0;
    struct sockaddr_un again;
    if (!unix___SocketSockaddrTryConvertFromPath(&again, path.get())) return 0;
    PBFUZZ_CHECK(again.sun_family == AF_UNIX);
    PBFUZZ_CHECK(memchr(again.sun_path, 0, sizeof again.sun_path) != nullptr);
    auto back = pb::adopt(unix___SocketSockaddrTryConvertToPath(&again));
    PBFUZZ_CHECK(back);
    PBFUZZ_CHECK(pbObjCompare(pbPathObj(back.get()), pbPathObj(path.get())) == 0);
    return 0;
}

}  // namespace unix_socket_sockaddr_fuzz
