/* The four IPC messages, built and read in one place for the server and the client sessions: a
   type byte, then codec values (Int, String, Buffer) and nothing after the last. Readers take only
   the form the builders write (shortest Ints, three-byte characters only above 0x7F), so whatever
   is accepted builds back to the same bytes. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define IPC___TRANSPORT_MESSAGE_REQUEST ((PB_INT)1)
#define IPC___TRANSPORT_MESSAGE_RESPONSE ((PB_INT)2)
#define IPC___TRANSPORT_MESSAGE_ERROR_RESPONSE ((PB_INT)3)
#define IPC___TRANSPORT_MESSAGE_NOTIFY ((PB_INT)4)

/* The function name must pass pbNameCamelCaseOk( functionName, PB_TRUE ); payloads whole bytes. */
pbBuffer *ipc___TransportMessageEncodeRequest(PB_INT requestNumber, pbString *functionName, pbBuffer *payload);
pbBuffer *ipc___TransportMessageEncodeResponse(PB_INT requestNumber, pbBuffer *payload);
/* A response's bytes before its payload of payloadLength bytes: the two together are what
   EncodeResponse gives, for a sender that keeps the payload where it is. */
pbBuffer *ipc___TransportMessageEncodeResponseHead(PB_INT requestNumber, PB_INT payloadLength);
pbBuffer *ipc___TransportMessageEncodeErrorResponse(PB_INT requestNumber);
/* channelIdentifier: the identifier's 32 ASCII bytes, checked by the receiving client. */
pbBuffer *ipc___TransportMessageEncodeNotify(pbBuffer *channelIdentifier, pbBuffer *payload);

/* The type byte; -1 for an empty message. */
PB_INT ipc___TransportMessageType(pbBuffer *message);

/* False when the message is not of the kind, does not decode, has trailing bytes or (a request)
   names a function that fails the name rule; the outputs (any may be null) are written only on
   success. */
PB_BOOL ipc___TransportMessageTryDecodeRequest(pbBuffer *message, PB_INT *requestNumber, pbString **functionName,
                                               pbBuffer **payload);
PB_BOOL ipc___TransportMessageTryDecodeResponse(pbBuffer *message, PB_INT *requestNumber, pbBuffer **payload);
PB_BOOL ipc___TransportMessageTryDecodeErrorResponse(pbBuffer *message, PB_INT *requestNumber);
PB_BOOL ipc___TransportMessageTryDecodeNotify(pbBuffer *message, pbBuffer **channelIdentifier, pbBuffer **payload);

PB_EXTERN_C_END
