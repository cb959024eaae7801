/* The TLS channel's implementation: creation, the OpenSSL application-data index and the free
   function. */
#include "ins/ins_private.h"
#include "ins/tls/ins_tls_channel_imp_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

int sslIndex = -1;

void channelImpFree(pbObj *obj)
{
    auto *imp = (ins___TlsChannelImp *)obj;
    ins___TlsChannelImpTransferFree(imp);
    if (imp->session && imp->identityChangedSignalable)
        cryX509SessionIdentityChangedDelSignalable(imp->session, imp->identityChangedSignalable);
    if (imp->session && imp->trustChangedSignalable)
        cryX509SessionTrustChangedDelSignalable(imp->session, imp->trustChangedSignalable);
    if (imp->ssl) {
        SSL_set_ex_data(imp->ssl, sslIndex, nullptr);
        SSL_free(imp->ssl);  // frees both memory BIOs
    }
    if (imp->handshakeTimer) pbTimerUnschedule(imp->handshakeTimer);
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->stack, nullptr);
    pb::replace(&imp->options, nullptr);
    pb::replace(&imp->policy, nullptr);
    pb::replace(&imp->inStack, nullptr);
    pb::replace(&imp->qosStack, nullptr);
    pb::replace(&imp->mapStack, nullptr);
    pb::replace(&imp->filter, nullptr);
    pb::replace(&imp->opensslCtx, nullptr);
    pb::replace(&imp->session, nullptr);
    pb::replace(&imp->localAddress, nullptr);
    pb::replace(&imp->remoteAddress, nullptr);
    pb::replace(&imp->extEndSignal, nullptr);
    pb::replace(&imp->extErrorSignal, nullptr);
    pb::replace(&imp->extActiveSignal, nullptr);
    pb::replace(&imp->extIdentityChangedSignal, nullptr);
    pb::replace(&imp->extTrustChangedSignal, nullptr);
    pb::replace(&imp->identityChangedSignalable, nullptr);
    pb::replace(&imp->trustChangedSignalable, nullptr);
    pb::replace(&imp->sendAlert, nullptr);
    pb::replace(&imp->sendAlertable, nullptr);
    pb::replace(&imp->sendSignalable, nullptr);
    pb::replace(&imp->receiveAlert, nullptr);
    pb::replace(&imp->receiveAlertable, nullptr);
    pb::replace(&imp->receiveSignalable, nullptr);
    pb::replace(&imp->extPeerCertificate, nullptr);
    pb::replace(&imp->extPeerCertificateChain, nullptr);
    pb::replace(&imp->extVerifiedCertificateChain, nullptr);
    pb::replace(&imp->handshakeProcess, nullptr);
    pb::replace(&imp->handshakeAlertable, nullptr);
    pb::replace(&imp->handshakeSignalable, nullptr);
    pb::replace(&imp->handshakeTimer, nullptr);
    pb::replace(&imp->validator, nullptr);
    pb::replace(&imp->tcpChannel, nullptr);
    pb::replace(&imp->lowReceiveBuffer, nullptr);
    pb::replace(&imp->lowSendBuffer, nullptr);
    pb::replace(&imp->captureSink, nullptr);
    pb::replace(&imp->captureWriter, nullptr);
    pb::replace(&imp->captureChannel, nullptr);
}

}  // namespace

PB_TYPE_DEFINE(ins, INS___TLS_CHANNEL_IMP, ins___TlsChannelImp, ins___TlsChannelImp, channelImpFree, nullptr, nullptr);

extern "C" {

void ins___TlsChannelSslIndexStartup(void)
{
    sslIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    PB_ASSERT(sslIndex >= 0);
}

void ins___TlsChannelSslIndexShutdown(void)
{
    CRYPTO_free_ex_index(CRYPTO_EX_INDEX_SSL, sslIndex);
    sslIndex = -1;
}

int ins___TlsChannelSslIndex(void) { return sslIndex; }

ins___TlsChannelImp *ins___TlsChannelImpTryCreate(insStack *stack, insPolicy *optionalPolicy, inStack *inStack,
                                                  inQosStack *optionalQosStack, inMapStack *optionalMapStack,
                                                  inFilter *optionalFilter, PB_INT optionalLocalPort,
                                                  inTcpAddress *remoteAddress, PB_INT tcpFlags,
                                                  trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(inStack);
    PB_ASSERT(remoteAddress);
    (void)optionalPolicy, (void)optionalQosStack, (void)optionalMapStack, (void)optionalFilter;
    (void)optionalLocalPort, (void)tcpFlags, (void)optionalAnchor;
    return nullptr;  // no TLS context until the stack makes one
}

ins___TlsChannelImp *ins___TlsChannelImpTryCreateWithTcpChannel(insStack *stack, PB_INT mode, insPolicy *optionalPolicy,
                                                                inTcpChannel *tcpChannel, trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(INS_MODE_OK( mode ));
    PB_ASSERT(tcpChannel);
    (void)optionalPolicy, (void)optionalAnchor;
    return nullptr;  // no TLS context until the stack makes one
}

}  // extern "C"
