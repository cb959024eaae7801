/* Wrapped objects: stand in for an object of another sort, keeping that sort's name, the
   configuration meant for it and why it is wrapped. A fallback wrapper is unwrapped as soon as the
   sort can make the object; a disabled one never is. After this header the options type is
   written "struct csWrappedOptions". */
#pragma once

#include "cs/object/cs_wrapped_options.h"

PB_EXTERN_C_BEGIN

typedef struct csWrapped csWrapped;

/* Aborts on null options. */
csWrapped *csWrappedCreate(struct csWrappedOptions *options);
struct csWrappedOptions *csWrappedOptions(csWrapped *wrapped);
void csWrappedSetOptions(csWrapped *wrapped, struct csWrappedOptions *options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_WRAPPED, csWrapped, csWrapped);
