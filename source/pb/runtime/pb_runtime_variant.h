/* The build variants: names, identifiers and friendly names. */
#pragma once

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

#define PB_RUNTIME_VARIANT_RELEASE ((PB_INT)0)
#define PB_RUNTIME_VARIANT_DEBUG ((PB_INT)1)
#define PB_RUNTIME_VARIANT_PROFILE ((PB_INT)2)
#define PB_RUNTIME_VARIANT_CHECK ((PB_INT)3)

#define PB_RUNTIME_VARIANT_OK(var) ((var) >= 0 && (var) <= 3)

/* The variant this library was built as. */
PB_INT pbRuntimeVariant(void);

PB_INT pbRuntimeVariantFromString(pbString *pbs);
pbString *pbRuntimeVariantToString(PB_INT var);
pbString *pbRuntimeVariantToIdentifier(PB_INT var);
PB_INT pbRuntimeVariantFromIdentifier(pbString *identifier);
pbString *pbRuntimeVariantFriendlyName(PB_INT var);

PB_EXTERN_C_END
