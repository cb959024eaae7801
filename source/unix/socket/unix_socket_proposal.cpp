/* Socket proposal: the monitor hands the descriptor to one accept only; a dropped proposal closes it. */
#include "unix/socket/unix_socket_private.h"
#include "unix/socket/unix_socket_proposal.h"
#include "unix/socket/unix_socket_proposal_private.h"

#include <unistd.h>

#include "pb/base/pb_monitor.h"
#include "pb/io/pb_path_flags.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor_flags.h"
#include "unix/socket/unix_socket_trace.h"

struct unixSocketProposal {
    pbObj obj;
    trStream *traceStream;
    pbMonitor *monitor;
    pbPath *socketPath;
    int32_t fd;
};

namespace {

void proposalFree(pbObj *obj)
{
    auto *proposal = (unixSocketProposal *)obj;
    if (proposal->fd >= 0) close(proposal->fd);
    pb::replace(&proposal->traceStream, nullptr);
    pb::replace(&proposal->monitor, nullptr);
    pb::replace(&proposal->socketPath, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(unix, UNIX_SOCKET_PROPOSAL, unixSocketProposal, unixSocketProposal, proposalFree, nullptr, nullptr);

extern "C" {

unixSocketProposal *unix___SocketProposalCreate(pbPath *path, int fd, trAnchor *anchor)
{
    PB_ASSERT(path);
    PB_ASSERT(!(pbPathFlags( path ) & PB_PATH_FLAG_DIRECTORY));
    PB_ASSERT(pbPathUnixIsValid( path ));
    PB_ASSERT(fd >= 0);
    auto proposal = pb::adopt(unixSocketProposalCreateObj());
    proposal->fd = fd;
    proposal->traceStream = unix_socket::traceStreamCreate("UNIX_SOCKET_PROPOSAL", anchor);
    proposal->monitor = pbMonitorCreate();
    proposal->socketPath = pbPathRetain(path);
    pb::adopt(unix_socket::tracePath(proposal->traceStream, path));
    return proposal.release();
}

void unixSocketProposalTraceCompleteAnchor(unixSocketProposal *proposal, trAnchor *anchor)
{
    PB_ASSERT(proposal);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, proposal->traceStream);
}

pbPath *unixSocketProposalPath(unixSocketProposal *proposal)
{
    PB_ASSERT(proposal);
    return pbPathRetain(proposal->socketPath);
}

unixSocket *unixSocketProposalAccept(unixSocketProposal *proposal)
{
    PB_ASSERT(proposal);
    pb::MonitorGuard guard(proposal->monitor);
    if (proposal->fd < 0) return nullptr;
    auto anchor = pb::adopt(trAnchorCreate(proposal->traceStream, TR_ANCHOR_FLAG_INCOMING | TR_LINK_FLAG_BIDIRECTIONAL));
    unixSocket *socket = unix___SocketTryCreateWithFd(proposal->socketPath, proposal->fd, anchor.get());
    proposal->fd = -1;
    if (!socket)
        unix_socket::traceFailure(proposal->traceStream, "[unixSocketProposalAccept()] unix___SocketTryCreateWithFd(): null");
    return socket;
}

}  // extern "C"
