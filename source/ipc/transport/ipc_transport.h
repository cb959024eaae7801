/* ipcTransport: what carries an IPC connection, TLS or plain TCP; server and client options choose
   by it. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define IPC_TRANSPORT_TLS ((PB_INT)0)
#define IPC_TRANSPORT_TCP ((PB_INT)1)

#define IPC_TRANSPORT_OK(tr) ((tr) >= IPC_TRANSPORT_TLS && (tr) <= IPC_TRANSPORT_TCP)

/* The value of an enumerant name or of a decimal number that is a value; -1 otherwise. */
PB_INT ipcTransportFromString(pbString *text);
pbString *ipcTransportToString(PB_INT tr);

PB_EXTERN_C_END
