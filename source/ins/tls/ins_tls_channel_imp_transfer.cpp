/* The TLS channel's data transfer: the pump, send, receive and terminate. For now only what the
   handshake needs: terminate asks the handshake process to fail; data does not move yet. */
#include "ins/tls/ins_tls_channel_imp_private.h"
#include "pb/runtime/pb_ref.h"

extern "C" {

void ins___TlsChannelImpOpensslRun(ins___TlsChannelImp *imp) { PB_ASSERT(imp); }

PB_INT ins___TlsChannelImpSend(ins___TlsChannelImp *imp, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount,
                               PB_BOOL suppressTrace)
{
    PB_ASSERT(imp);
    PB_ASSERT(buf);
    PB_ASSERT(byteOffset >= 0);
    PB_ASSERT(byteCount >= 0);
    (void)suppressTrace;
    return 0;
}

PB_INT ins___TlsChannelImpReceive(ins___TlsChannelImp *imp, pbBuffer **buf, PB_INT optionalMaxByteCount)
{
    PB_ASSERT(imp);
    PB_ASSERT(buf);
    PB_ASSERT(optionalMaxByteCount >= -1);
    return 0;
}

void ins___TlsChannelImpTerminate(ins___TlsChannelImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    imp->extTerminateRequested = true;
    pbProcessSchedule(imp->handshakeProcess);
}

void ins___TlsChannelImpTransferFree(ins___TlsChannelImp *imp) { PB_ASSERT(imp); }

}  // extern "C"
