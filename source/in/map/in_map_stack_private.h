/* in___MapStackImp: the map stack's process, observer and current peer. */
#pragma once

#include "in/map/in_map_options.h"
#include "in/map/in_map_stack.h"
#include "in/map/in_map_stack_peer.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct in___MapStackImp in___MapStackImp;

in___MapStackImp *in___MapStackImpCreate(inMapOptions *options, trAnchor *optionalAnchor);
/* Once, by the owner. */
void in___MapStackImpHalt(in___MapStackImp *imp);
void in___MapStackImpTraceCompleteAnchor(in___MapStackImp *imp, trAnchor *anchor);
inMapOptions *in___MapStackImpOptions(in___MapStackImp *imp);
void in___MapStackImpSetOptions(in___MapStackImp *imp, inMapOptions *options);
struct inMapStackPeer *in___MapStackImpPeer(in___MapStackImp *imp);
void in___MapStackImpPeerAddSignalable(in___MapStackImp *imp, pbSignalable *signalable);
void in___MapStackImpPeerDelSignalable(in___MapStackImp *imp, pbSignalable *signalable);
void in___MapStackImpConfiguration(in___MapStackImp *imp, inMapOptions **optionalOptions,
                                   struct inMapStackPeer **optionalPeer);
void in___MapStackImpConfigurationAddSignalable(in___MapStackImp *imp, pbSignalable *signalable);
void in___MapStackImpConfigurationDelSignalable(in___MapStackImp *imp, pbSignalable *signalable);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN___MAP_STACK_IMP, in___MapStackImp, in___MapStackImp);

PB_EXTERN_C_BEGIN

/* The applied options and the peer together, each retained into the caller's variable; either
   address may be null. */
void in___MapStackConfiguration(inMapStack *mapStack, inMapOptions **optionalOptions,
                                struct inMapStackPeer **optionalPeer);
/* On the one-shot signal fired when the applied options or the peer change. */
void in___MapStackConfigurationAddSignalable(inMapStack *mapStack, pbSignalable *signalable);
void in___MapStackConfigurationDelSignalable(inMapStack *mapStack, pbSignalable *signalable);

/* A map stack that follows nothing, so its peer stays null. */
inMapStack *in___MapStackCreatePeerless(trAnchor *optionalAnchor);

PB_EXTERN_C_END
