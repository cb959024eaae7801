/* The temporary address inside the library: its implementation object, which the facade halts
   when it goes, and the table of kernel calls its thread makes, which tests replace. */
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include "pb/exec/pb_thread.h"
#include "zna_admin/temporary/zna_admin_temporary_in_address.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdmin___TemporaryInAddressImp znaAdmin___TemporaryInAddressImp;

/* Every call of the thread's rtnetlink exchange, and the start of the thread. A replaced table
   holds every entry; an object takes the table current at its creation. */
typedef struct znaAdmin___TemporaryInAddressKernel {
    int (*socket)(int domain, int type, int protocol);
    int (*bind)(int fd, const struct sockaddr *address, socklen_t length);
    int (*getsockname)(int fd, struct sockaddr *address, socklen_t *length);
    ssize_t (*sendmsg)(int fd, const struct msghdr *message, int flags);
    ssize_t (*recvmsg)(int fd, struct msghdr *message, int flags);
    int (*poll)(struct pollfd *fds, nfds_t count, int timeoutMs);
    int (*close)(int fd);
    unsigned (*if_nametoindex)(const char *name);
    pbThread *(*threadTrySpawn)(const char *name, PB_INT priority, pbThreadFunc func, pbObj *argument);
} znaAdmin___TemporaryInAddressKernel;

/* How long one exchange waits for the kernel's answer before the step fails. */
#define ZNA_ADMIN___TEMPORARY_IN_ADDRESS_ANSWER_MS 5000

/* The system's calls. */
const znaAdmin___TemporaryInAddressKernel *znaAdmin___TemporaryInAddressKernelSystem(void);
/* Replaces the table for objects created from now on (copied); null puts the system's back. */
void znaAdmin___TemporaryInAddressSetKernel(const znaAdmin___TemporaryInAddressKernel *kernel);

znaAdmin___TemporaryInAddressImp *znaAdmin___TemporaryInAddressImpCreate(znaAdminTemporaryInAddressOptions *options,
                                                                        trAnchor *anchor);
/* Ends the object: the thread removes an added address, closes its socket and returns. */
void znaAdmin___TemporaryInAddressImpHalt(znaAdmin___TemporaryInAddressImp *imp);
void znaAdmin___TemporaryInAddressImpTraceCompleteAnchor(znaAdmin___TemporaryInAddressImp *imp, trAnchor *anchor);
znaAdminTemporaryInAddressOptions *znaAdmin___TemporaryInAddressImpOptions(znaAdmin___TemporaryInAddressImp *imp);
csStatus *znaAdmin___TemporaryInAddressImpCsStatus(znaAdmin___TemporaryInAddressImp *imp);
void znaAdmin___TemporaryInAddressImpUpdateAddSignalable(znaAdmin___TemporaryInAddressImp *imp,
                                                         pbSignalable *signalable);
void znaAdmin___TemporaryInAddressImpUpdateDelSignalable(znaAdmin___TemporaryInAddressImp *imp,
                                                         pbSignalable *signalable);
PB_BOOL znaAdmin___TemporaryInAddressImpUp(znaAdmin___TemporaryInAddressImp *imp);
PB_BOOL znaAdmin___TemporaryInAddressImpEnd(znaAdmin___TemporaryInAddressImp *imp);
PB_BOOL znaAdmin___TemporaryInAddressImpError(znaAdmin___TemporaryInAddressImp *imp);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN___TEMPORARY_IN_ADDRESS_IMP, znaAdmin___TemporaryInAddressImp,
                znaAdmin___TemporaryInAddressImp);
