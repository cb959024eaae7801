/* Socket address conversion both ways. */
#include "unix/socket/unix_socket_sockaddr_private.h"

#include <string.h>
#include <sys/socket.h>

#include "pb/base/pb_string.h"
#include "pb/io/pb_path_flags.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_mem.h"

namespace {

bool usable(pbPath *path)
{
    return !(pbPathFlags(path) & PB_PATH_FLAG_DIRECTORY) && pbPathComponentsLength(path) > 0;
}

}  // namespace

extern "C" {

PB_BOOL unix___SocketSockaddrTryConvertFromPath(struct sockaddr_un *sockaddr, pbPath *path)
{
    PB_ASSERT(sockaddr);
    PB_ASSERT(path);
    if (!usable(path)) return PB_FALSE;
    auto text = pb::adopt(pbPathUnixTryEncode(path));
    if (!text) return PB_FALSE;
    PB_INT length = 0;
    char *bytes = pbStringConvertToCstr(text.get(), PB_TRUE, &length);
    // length counts the NUL; a NUL inside the text would name another file.
    const bool fits = length > 0 && length <= (PB_INT)sizeof sockaddr->sun_path && strlen(bytes) + 1 == (size_t)length;
    if (fits) {
        memset(sockaddr, 0, sizeof *sockaddr);
        sockaddr->sun_family = AF_UNIX;
        memcpy(sockaddr->sun_path, bytes, (size_t)length);
    }
    pbMemFree(bytes);
    return PB_BOOL_FROM(fits);
}

pbPath *unix___SocketSockaddrTryConvertToPath(const struct sockaddr_un *sockaddr)
{
    PB_ASSERT(sockaddr);
    if (sockaddr->sun_family != AF_UNIX) return nullptr;
    const void *nul = memchr(sockaddr->sun_path, 0, sizeof sockaddr->sun_path);
    if (!nul) return nullptr;
    const PB_INT length = (const char *)nul - sockaddr->sun_path;
    auto path = pb::adopt(pbPathTryDecodeCstr(sockaddr->sun_path, length));
    if (!path || !usable(path.get())) return nullptr;
    return path.release();
}

}  // extern "C"
