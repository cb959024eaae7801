/* The module "in": internetworking (IP, transport and link-layer addresses, networks, interface
   state). */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module in___module;
extern const pb___ModuleRecord in___module_record;

pb___Module *inModule(void);

typedef struct pbStore pbStore;
/* The module information: {"interfaces": [{"identifier", "state"}, ...]}; the closure is ignored. */
pbStore *in___CsModuleInfoFunc(pbObj *closure);

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *in___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

PB_EXTERN_C_END
