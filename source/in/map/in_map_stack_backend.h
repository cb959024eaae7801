/* inMapStackBackend: the registration of a mapping backend, which makes map stack peers for the
   objects of one sort. The registration lasts as long as the handle. */
#pragma once

#include "in/map/in_map_stack_peer.h"

PB_EXTERN_C_BEGIN

typedef struct inMapStackBackend inMapStackBackend;

/* Must give a peer; it runs under the registry's monitor, so it registers and releases no backend. */
typedef struct inMapStackPeer *(*inMapStackBackendCreatePeerFunc)(pbObj *closure, pbObj *backendObject);

/* Aborts on a null sort or function and on a sort that is registered already. */
inMapStackBackend *inMapStackBackendCreate(pbSort *backendSort, inMapStackBackendCreatePeerFunc createPeerFunc,
                                           pbObj *optionalClosure);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_MAP_STACK_BACKEND, inMapStackBackend, inMapStackBackend);
