/* The internal functions of unix_socket_proposal.h, shared by the library's own files and its tests only. */
#pragma once

#include "unix/socket/unix_socket_proposal.h"

PB_EXTERN_C_BEGIN

/* Owns fd; aborts on a directory path or one that is not valid as a Unix path. */
unixSocketProposal *unix___SocketProposalCreate(pbPath *path, int fd, trAnchor *anchor);

PB_EXTERN_C_END
