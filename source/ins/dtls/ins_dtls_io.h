/* insDtlsIo: the datagram queues between the owner of a transport and a DTLS session that never
   touches a socket: received datagrams go in, datagrams to transmit come out. */
#pragma once

#include "in/udp/in_udp_packet.h"
#include "pb/base/pb_alertable.h"

PB_EXTERN_C_BEGIN

typedef struct insDtlsIo insDtlsIo;

insDtlsIo *insDtlsIoCreate(void);

/* Received datagrams, the packet's remote address being their source. Each queue keeps at most
   256 datagrams; a write into a full one is dropped (DTLS retransmits what it misses), so neither a
   flooding peer nor a user that never reads grows memory. */
void insDtlsIoReceiveWrite(insDtlsIo *io, inUdpPacket *packet);

/* Datagrams to transmit, the packet's remote address being their destination; the send alert is
   set while one is queued. */
inUdpPacket *insDtlsIoSendRead(insDtlsIo *io);
PB_BOOL insDtlsIoSendReadable(insDtlsIo *io);
void insDtlsIoSendReadAddAlertable(insDtlsIo *io, pbAlertable *alertable);
void insDtlsIoSendReadDelAlertable(insDtlsIo *io, pbAlertable *alertable);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ins, INS_DTLS_IO, insDtlsIo, insDtlsIo);
