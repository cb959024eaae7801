/* The internal functions of in_map_stack_backend.h, shared by the library's own files and its tests only. */
#pragma once

#include "in/map/in_map_stack_backend.h"

PB_EXTERN_C_BEGIN

/* The peer the backend of the object's sort makes for it; null when its sort has none. */
struct inMapStackPeer *in___MapStackBackendTryCreatePeer(pbObj *backend);

PB_EXTERN_C_END
