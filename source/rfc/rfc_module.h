/* The module "rfc": standard text codecs (base encodings, CRCs, mail header tokens,
   quoted-printable, stringprep). */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module rfc___module;
extern const pb___ModuleRecord rfc___module_record;

pb___Module *rfcModule(void);

PB_EXTERN_C_END
