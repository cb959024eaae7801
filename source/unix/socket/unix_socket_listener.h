/* A listening Unix domain socket bound to a path; each pending connection is offered as a proposal.
   The socket file exists while the listener does. */
#pragma once

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signalable.h"
#include "pb/io/pb_path.h"
#include "tr/tr_anchor.h"
#include "unix/socket/unix_socket_proposal.h"

PB_EXTERN_C_BEGIN

typedef struct unixSocketListener unixSocketListener;

/* Replaces a socket file left at the path, never another kind of file (bind fails then). */
unixSocketListener *unixSocketListenerTryCreate(pbPath *path, trAnchor *anchor);
void unixSocketListenerTraceCompleteAnchor(unixSocketListener *listener, trAnchor *anchor);
pbPath *unixSocketListenerPath(unixSocketListener *listener);
PB_BOOL unixSocketListenerError(unixSocketListener *listener);
void unixSocketListenerErrorAddSignalable(unixSocketListener *listener, pbSignalable *signalable);
void unixSocketListenerErrorDelSignalable(unixSocketListener *listener, pbSignalable *signalable);
/* A proposal for one pending connection, or null when none is pending (or accept failed). */
unixSocketProposal *unixSocketListenerListen(unixSocketListener *listener);
void unixSocketListenerListenAddAlertable(unixSocketListener *listener, pbAlertable *alertable);
void unixSocketListenerListenDelAlertable(unixSocketListener *listener, pbAlertable *alertable);

PB_EXTERN_C_END

PB_TYPE_DECLARE(unix, UNIX_SOCKET_LISTENER, unixSocketListener, unixSocketListener);
