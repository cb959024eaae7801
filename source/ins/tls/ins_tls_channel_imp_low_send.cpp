/* The TLS channel's low send: what OpenSSL wrote into the write BIO goes to the TCP channel, and
   into the handshake capture while there is one. Shared by the handshake and the data transfer. */
#include <openssl/bio.h>

#include <algorithm>

#include "in/tcp/in_tcp_channel_internal.h"
#include "ins/tls/ins_tls_channel_imp_private.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"
#include "pb/sys/pb_timestamp.h"

namespace {

using Imp = ins___TlsChannelImp;

/* Room for count more bytes behind the tail. The waiting bytes move to the front only when they
   and the new ones fill at most half of the storage, so each byte moved was preceded by one taken;
   otherwise the storage at least doubles. */
uint8_t *lowSendReserve(Imp *imp, PB_INT count)
{
    const PB_INT length = imp->lowSendTail - imp->lowSendHead;
    PB_ASSERT(PB_INT_ADD_OK( length, count ));
    if (imp->lowSendTail + count <= imp->lowSendCapacity) return imp->lowSendBytes + imp->lowSendTail;
    if (length + count <= imp->lowSendCapacity / 2) {
        pbMemMove(imp->lowSendBytes, imp->lowSendBytes + imp->lowSendHead, length);
    } else {
        PB_ASSERT(imp->lowSendCapacity <= PB_INT_MAX / 2);
        const PB_INT capacity = std::max({2 * imp->lowSendCapacity, length + count, 2 * INS___TLS_CHANNEL_IMP_BLOCK_SIZE});
        auto *bytes = (uint8_t *)pbMemAlloc(capacity);
        if (length > 0) pbMemCopy(bytes, imp->lowSendBytes + imp->lowSendHead, length);
        pbMemFree(imp->lowSendBytes);
        imp->lowSendBytes = bytes;
        imp->lowSendCapacity = capacity;
    }
    imp->lowSendHead = 0;
    imp->lowSendTail = length;
    return imp->lowSendBytes + imp->lowSendTail;
}

/* Everything the write BIO holds, in one piece behind what waits already. */
void lowSendTakeBio(Imp *imp)
{
    const size_t pending = BIO_ctrl_pending(imp->writeBio);
    if (pending == 0) return;
    PB_ASSERT(pending <= (size_t)INT32_MAX);
    uint8_t *tail = lowSendReserve(imp, (PB_INT)pending);
    const int read = BIO_read(imp->writeBio, tail, (int)pending);
    PB_ASSERT(read == (int)pending);
    imp->lowSendTail += read;
}

}  // namespace

extern "C" {

PB_INT ins___TlsChannelImpLowSendLength(const ins___TlsChannelImp *imp)
{
    PB_ASSERT(imp);
    return imp->lowSendTail - imp->lowSendHead;
}

PB_BOOL ins___TlsChannelImpLowSend(ins___TlsChannelImp *imp)
{
    PB_ASSERT(imp);
    PB_ASSERT(imp->tcpChannel);
    for (;;) {
        lowSendTakeBio(imp);
        if (imp->lowSendHead == imp->lowSendTail) return PB_TRUE;
        while (imp->lowSendHead < imp->lowSendTail) {
            const uint8_t *bytes = imp->lowSendBytes + imp->lowSendHead;
            const PB_INT taken = in___TcpChannelSendBytes(imp->tcpChannel, bytes, imp->lowSendTail - imp->lowSendHead,
                                                          imp->lowSendSuppressTrace ? PB_TRUE : PB_FALSE);
            if (taken == 0) return PB_FALSE;
            if (imp->captureChannel) inPcapTcpChannelSentData(imp->captureChannel, pbTimestamp(), bytes, taken);
            imp->lowSendHead += taken;
        }
        imp->lowSendHead = imp->lowSendTail = 0;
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
