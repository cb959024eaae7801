/* The system's kernel table and the reader of "/proc/net/dev". */
#include "in/nw/in_nw_kernel.h"
#include "in/nw/in_nw_kernel_private.h"
#include "in/nw/in_nw_ifaddrs_private.h"

#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "pb/base/pb_vector.h"
#include "pb/io/pb_nlf_line_source.h"
#include "pb/runtime/pb_ref.h"
#include "unix/base/unix_socket_create.h"

namespace {

// Close-on-exec for a caller that reaches the table without the helper as well.
int systemSocket(int domain, int type, int protocol) { return unix_base::createSocket(domain, type, protocol); }

int systemIoctl(int fd, unsigned long request, void *argument) { return ioctl(fd, request, argument); }

int systemBind(int fd, const struct sockaddr *address, unsigned length) { return bind(fd, address, length); }

int systemSetsockopt(int fd, int level, int name, const void *value, unsigned length)
{
    return setsockopt(fd, level, name, value, length);
}

long systemSendmsg(int fd, const struct msghdr *message, int flags) { return sendmsg(fd, message, flags); }

long systemRecvmsg(int fd, struct msghdr *message, int flags) { return recvmsg(fd, message, flags); }

long systemSendto(int fd, const void *bytes, unsigned long length, int flags, const struct sockaddr *address,
                  unsigned addressLength)
{
    return sendto(fd, bytes, length, flags, address, addressLength);
}

unsigned systemIfNametoindex(const char *name) { return if_nametoindex(name); }

int systemGetsockopt(int fd, int level, int name, void *value, unsigned *length)
{
    socklen_t size = *length;
    const int result = getsockopt(fd, level, name, value, &size);
    *length = size;
    return result;
}

int systemGetpeername(int fd, struct sockaddr *address, unsigned *length)
{
    socklen_t size = *length;
    const int result = getpeername(fd, address, &size);
    *length = size;
    return result;
}

int systemAccept4(int fd, struct sockaddr *address, unsigned *length, int flags)
{
    socklen_t size = *length;
    const int result = accept4(fd, address, &size, flags);
    *length = size;
    return result;
}

pbLineSource *systemProcNetDev(void)
{
    const int fd = open("/proc/net/dev", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, (size_t)n);
    }
    close(fd);
    // Only a name is free text here: a line that is not UTF-8 holds one that would decode to
    // another's (getifaddrs reports the same interface, and the monitor traces it there).
    std::string kept;
    for (size_t start = 0, end; start < text.size(); start = end) {
        end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        if (in::nw::nameIsUtf8(text.data() + start, end - start)) kept.append(text, start, end - start);
    }
    auto string = pb::adopt(pbStringCreateFromUtf8(kept.data(), (PB_INT)kept.size()));
    auto nls = pb::adopt(pbNlfLineSourceCreateFromString(string.get(), PB_NLF_FLAG_LF));
    return pbNlfLineSourceLineSource(nls.get());
}

constexpr in___NwKernel kSystem = {
    getifaddrs,   freeifaddrs,      systemSocket,  systemIoctl,   close,        systemProcNetDev,
    systemBind,   systemSetsockopt, systemSendmsg, systemRecvmsg, systemSendto, systemIfNametoindex,
    systemGetsockopt, systemGetpeername, systemAccept4,
};

std::atomic<const in___NwKernel *> current{&kSystem};

}  // namespace

extern "C" {

const in___NwKernel *in___NwKernelSystem(void) { return &kSystem; }

const in___NwKernel *in___NwKernelCurrent(void) { return current.load(std::memory_order_acquire); }

in___NwKernel in___NwKernelResolved(void)
{
    in___NwKernel k = *in___NwKernelCurrent();
    if (!k.bind) k.bind = [](int, const struct sockaddr *, unsigned) { return (errno = ENOSYS, -1); };
    if (!k.setsockopt) k.setsockopt = [](int, int, int, const void *, unsigned) { return (errno = ENOSYS, -1); };
    if (!k.sendmsg) k.sendmsg = [](int, const struct msghdr *, int) { return (errno = ENOSYS, -1L); };
    if (!k.recvmsg) k.recvmsg = [](int, struct msghdr *, int) { return (errno = ENOSYS, -1L); };
    if (!k.sendto)
        k.sendto = [](int, const void *, unsigned long, int, const struct sockaddr *, unsigned) {
            return (errno = ENOSYS, -1L);
        };
    if (!k.if_nametoindex) k.if_nametoindex = [](const char *) { return (errno = ENOSYS, 0u); };
    if (!k.getsockopt) k.getsockopt = [](int, int, int, void *, unsigned *) { return (errno = ENOSYS, -1); };
    if (!k.getpeername) k.getpeername = [](int, struct sockaddr *, unsigned *) { return (errno = ENOSYS, -1); };
    if (!k.accept4) k.accept4 = [](int, struct sockaddr *, unsigned *, int) { return (errno = ENOSYS, -1); };
    return k;
}

void in___NwKernelSet(const in___NwKernel *kernel)
{
    current.store(kernel ? kernel : &kSystem, std::memory_order_release);
    in::nw::ifaddrsInvalidate();
}

void in___NwKernelProcNetDevNames(pbLineSource *lines, pbVector **names)
{
    PB_ASSERT(lines);
    PB_ASSERT(names);
    for (int i = 0; i < 2; i++) pb::adopt(pbLineSourceRead(lines));
    while (auto line = pb::adopt(pbLineSourceRead(lines))) {
        auto parts = pb::adopt(pbStringSplitChar(line.get(), ':', 3));
        if (pbVectorLength(parts.get()) != 2) continue;
        auto name = pb::adopt(pbStringFrom(pbVectorObjAt(parts.get(), 0)));
        pbStringTrimLeading(name.ptr());
        pbVectorAppendString(names, name.get());
    }
}

}  // extern "C"
