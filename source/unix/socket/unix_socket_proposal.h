/* One accepted connection of a listener, which its owner takes as a socket or drops. */
#pragma once

#include "pb/io/pb_path.h"
#include "tr/tr_anchor.h"
#include "unix/socket/unix_socket.h"

PB_EXTERN_C_BEGIN

typedef struct unixSocketProposal unixSocketProposal;

void unixSocketProposalTraceCompleteAnchor(unixSocketProposal *proposal, trAnchor *anchor);
pbPath *unixSocketProposalPath(unixSocketProposal *proposal);
/* The socket over the descriptor; null when taken already or when the socket fails. Takes the
   descriptor in every case. */
unixSocket *unixSocketProposalAccept(unixSocketProposal *proposal);

PB_EXTERN_C_END

PB_TYPE_DECLARE(unix, UNIX_SOCKET_PROPOSAL, unixSocketProposal, unixSocketProposal);
