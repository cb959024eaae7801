/* The module "rfc": standard text codecs (base encodings, CRCs, mail header tokens,
   quoted-printable, stringprep). */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module rfc___module;
extern const pb___ModuleRecord rfc___module_record;

pb___Module *rfcModule(void);

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *rfc___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

PB_EXTERN_C_END
