/* The TLS channel's low send: what OpenSSL wrote through the write BIO goes to the TCP channel,
   and into the handshake capture while there is one. Shared by the handshake and the data transfer. */
#include <openssl/bio.h>

#include <string.h>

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

/* The write BIO: a record OpenSSL writes goes straight behind what waits already, with no
   memory BIO to copy it out of again; nothing ever waits in the BIO itself. */
int lowSendBioWrite(BIO *bio, const char *data, int length)
{
    if (length <= 0) return 0;
    auto *imp = (Imp *)BIO_get_data(bio);
    memcpy(lowSendReserve(imp, length), data, (size_t)length);
    imp->lowSendTail += length;
    return length;
}

long lowSendBioCtrl(BIO *, int cmd, long, void *) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int lowSendBioCreate(BIO *bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD *lowSendBioMethod()
{
    static BIO_METHOD *const method = [] {
        BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ins TLS low send");
        PB_ASSERT(m);
        BIO_meth_set_write(m, lowSendBioWrite);
        BIO_meth_set_ctrl(m, lowSendBioCtrl);
        BIO_meth_set_create(m, lowSendBioCreate);
        return m;
    }();
    return method;
}

}  // namespace

extern "C" {

BIO *ins___TlsChannelImpLowSendBioCreate(ins___TlsChannelImp *imp)
{
    PB_ASSERT(imp);
    BIO *bio = BIO_new(lowSendBioMethod());
    PB_ASSERT(bio);
    BIO_set_data(bio, imp);
    return bio;
}

PB_INT ins___TlsChannelImpLowSendLength(const ins___TlsChannelImp *imp)
{
    PB_ASSERT(imp);
    return imp->lowSendTail - imp->lowSendHead;
}

PB_BOOL ins___TlsChannelImpLowSend(ins___TlsChannelImp *imp)
{
    PB_ASSERT(imp);
    PB_ASSERT(imp->tcpChannel);
    while (imp->lowSendHead < imp->lowSendTail) {
        const uint8_t *bytes = imp->lowSendBytes + imp->lowSendHead;
        const PB_INT taken = in___TcpChannelSendBytes(imp->tcpChannel, bytes, imp->lowSendTail - imp->lowSendHead,
                                                      imp->lowSendSuppressTrace ? PB_TRUE : PB_FALSE);
        if (taken == 0) return PB_FALSE;
        if (imp->captureChannel) inPcapTcpChannelSentData(imp->captureChannel, pbTimestamp(), bytes, taken);
        imp->lowSendHead += taken;
    }
    imp->lowSendHead = imp->lowSendTail = 0;
    return PB_TRUE;
}

void ins___TlsChannelImpCaptureReceived(ins___TlsChannelImp *imp, const void *bytes, PB_INT byteCount)
{
    PB_ASSERT(imp);
    PB_ASSERT(bytes || byteCount == 0);
    if (imp->captureChannel && byteCount > 0)
        inPcapTcpChannelReceivedData(imp->captureChannel, pbTimestamp(), bytes, byteCount);
}

}  // extern "C"
