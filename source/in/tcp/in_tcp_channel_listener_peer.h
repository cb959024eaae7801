/* inTcpChannelListenerPeer: what a TCP channel listener works through: a closure and 13 functions;
   listening hands out each pending connection as a proposal peer. Freeing it halts the
   implementation once. */
#pragma once

#include "in/tcp/in_tcp_channel_proposal_peer.h"

/* Sets the contract between a listener and the implementation that does its work, as function
   types plus forwarding functions. A caller builds a peer from a closure and a full set of
   functions, then works through the forwarding functions without knowing the implementation. Two
   states, error and mapped, can be read and waited on through signalables, while pending
   connections are announced through alertables and fetched by listening until null. */
PB_EXTERN_C_BEGIN

/* No typedef: the listener's function inTcpChannelListenerPeer() has the same name. */
struct inTcpChannelListenerPeer;

/* Has no forwarding function, unlike the other function types: users of a peer release it and do
   not halt it directly. */
typedef void (*inTcpChannelListenerPeerHaltFunc)(pbObj *closure);
typedef void (*inTcpChannelListenerPeerTraceCompleteAnchorFunc)(pbObj *closure, trAnchor *anchor);
/* The Unix implementation skips a null out pointer and replaces the old value behind the object
   pointers, so a caller starts those at null or at a reference it owns. */
typedef void (*inTcpChannelListenerPeerConfigurationFunc)(pbObj *closure, inStack **stack,
                                                          inTcpAddress **localAddress, PB_INT *flags);
typedef PB_BOOL (*inTcpChannelListenerPeerStateFunc)(pbObj *closure);
/* Serves adding and removing, for both states. When the state already holds, adding should signal
   at once, as the Unix implementation does for mapped, since no later change would wake the
   waiter. */
typedef void (*inTcpChannelListenerPeerSignalableFunc)(pbObj *closure, pbSignalable *signalable);
typedef inTcpAddress *(*inTcpChannelListenerPeerMappedLocalAddressFunc)(pbObj *closure);
/* The next pending connection as a new proposal peer, or null. */
typedef struct inTcpChannelProposalPeer *(*inTcpChannelListenerPeerListenFunc)(pbObj *closure);
typedef void (*inTcpChannelListenerPeerAlertableFunc)(pbObj *closure, pbAlertable *alertable);

/* Several parameters share a type, so the compiler does not notice swapped arguments, such as the
   error and mapped functions; keep to this order. */
inTcpChannelListenerPeer *inTcpChannelListenerPeerCreate(
    pbObj *closure, inTcpChannelListenerPeerHaltFunc haltFunc,
    inTcpChannelListenerPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc,
    inTcpChannelListenerPeerConfigurationFunc configurationFunc, inTcpChannelListenerPeerStateFunc errorFunc,
    inTcpChannelListenerPeerSignalableFunc errorAddSignalableFunc,
    inTcpChannelListenerPeerSignalableFunc errorDelSignalableFunc, inTcpChannelListenerPeerStateFunc mappedFunc,
    inTcpChannelListenerPeerSignalableFunc mappedAddSignalableFunc,
    inTcpChannelListenerPeerSignalableFunc mappedDelSignalableFunc,
    inTcpChannelListenerPeerMappedLocalAddressFunc mappedLocalAddressFunc,
    inTcpChannelListenerPeerListenFunc listenFunc, inTcpChannelListenerPeerAlertableFunc listenAddAlertableFunc,
    inTcpChannelListenerPeerAlertableFunc listenDelAlertableFunc);

void inTcpChannelListenerPeerTraceCompleteAnchor(inTcpChannelListenerPeer *peer, trAnchor *anchor);
void inTcpChannelListenerPeerConfiguration(inTcpChannelListenerPeer *peer, inStack **stack,
                                           inTcpAddress **localAddress, PB_INT *flags);
PB_BOOL inTcpChannelListenerPeerError(inTcpChannelListenerPeer *peer);
void inTcpChannelListenerPeerErrorAddSignalable(inTcpChannelListenerPeer *peer, pbSignalable *signalable);
void inTcpChannelListenerPeerErrorDelSignalable(inTcpChannelListenerPeer *peer, pbSignalable *signalable);
PB_BOOL inTcpChannelListenerPeerMapped(inTcpChannelListenerPeer *peer);
void inTcpChannelListenerPeerMappedAddSignalable(inTcpChannelListenerPeer *peer, pbSignalable *signalable);
void inTcpChannelListenerPeerMappedDelSignalable(inTcpChannelListenerPeer *peer, pbSignalable *signalable);
inTcpAddress *inTcpChannelListenerPeerMappedLocalAddress(inTcpChannelListenerPeer *peer);
struct inTcpChannelProposalPeer *inTcpChannelListenerPeerListen(inTcpChannelListenerPeer *peer);
void inTcpChannelListenerPeerListenAddAlertable(inTcpChannelListenerPeer *peer, pbAlertable *alertable);
void inTcpChannelListenerPeerListenDelAlertable(inTcpChannelListenerPeer *peer, pbAlertable *alertable);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_TCP_CHANNEL_LISTENER_PEER, inTcpChannelListenerPeer, inTcpChannelListenerPeer);
