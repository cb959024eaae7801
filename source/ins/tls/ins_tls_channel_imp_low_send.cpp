/* The TLS channel's low send: what OpenSSL wrote into the write BIO goes to the TCP channel, and
   into the handshake capture while there is one. Shared by the handshake and the data transfer. */
#include "in/tcp/in_tcp_channel_private.h"
#include "ins/tls/ins_tls_channel_imp_private.h"
#include "pb/sys/pb_timestamp.h"

extern "C" {

PB_BOOL ins___TlsChannelImpLowSend(ins___TlsChannelImp *imp)
{
    PB_ASSERT(imp);
    PB_ASSERT(imp->tcpChannel);
    for (;;) {
        int read = BIO_read(imp->writeBio, imp->scratch, (int)sizeof imp->scratch);
        if (read > 0) pbBufferAppendBytes(&imp->lowSendBuffer, imp->scratch, read);
        if (pbBufferLength(imp->lowSendBuffer) == 0) return PB_TRUE;
        while (PB_INT length = pbBufferLength(imp->lowSendBuffer)) {
            const uint8_t *bytes = pbBufferBacking(imp->lowSendBuffer);
            PB_INT taken = in___TcpChannelSendBytes(imp->tcpChannel, bytes, length,
                                                    imp->lowSendSuppressTrace ? PB_TRUE : PB_FALSE);
            if (taken == 0) return PB_FALSE;
            if (imp->captureChannel) inPcapTcpChannelSentData(imp->captureChannel, pbTimestamp(), bytes, taken);
            pbBufferDelLeading(&imp->lowSendBuffer, taken);
        }
    }
}

void ins___TlsChannelImpCaptureReceived(ins___TlsChannelImp *imp, const void *bytes, PB_INT byteCount)
{
    PB_ASSERT(imp);
    PB_ASSERT(bytes || byteCount == 0);
    if (imp->captureChannel && byteCount > 0)
        inPcapTcpChannelReceivedData(imp->captureChannel, pbTimestamp(), bytes, byteCount);
}

}  // extern "C"
