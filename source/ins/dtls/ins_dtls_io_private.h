/* The io's other ends, used by the DTLS session, its associations and the DTLS BIO. */
#pragma once

#include "ins/dtls/ins_dtls_io.h"

#define INS___DTLS_IO_QUEUE_LIMIT ((PB_INT)256)

PB_EXTERN_C_BEGIN

/* The oldest received datagram (the caller takes it over) or null. */
inUdpPacket *ins___DtlsIoReceiveRead(insDtlsIo *io);
PB_BOOL ins___DtlsIoReceiveReadable(insDtlsIo *io);
void ins___DtlsIoReceiveReadAddAlertable(insDtlsIo *io, pbAlertable *alertable);
void ins___DtlsIoReceiveReadDelAlertable(insDtlsIo *io, pbAlertable *alertable);

void ins___DtlsIoSendWrite(insDtlsIo *io, inUdpPacket *packet);

PB_EXTERN_C_END
