/* Options of the base encoder and decoders: flags, output newline and output line length, each
   with a marker that stays true while the setting holds its default. A copy-on-write value. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/runtime/pb_sort.h"
#include "rfc/base/rfc_base_flags.h"

PB_EXTERN_C_BEGIN

typedef struct rfcBaseOptions rfcBaseOptions;

rfcBaseOptions *rfcBaseOptionsCreate(void);
rfcBaseOptions *rfcBaseOptionsCreateFrom(rfcBaseOptions *source);

rfcBaseFlags rfcBaseOptionsFlags(rfcBaseOptions *options);
PB_BOOL rfcBaseOptionsFlagsDefault(rfcBaseOptions *options);
void rfcBaseOptionsSetFlags(rfcBaseOptions **options, rfcBaseFlags flags);
void rfcBaseOptionsSetFlagsDefault(rfcBaseOptions **options);

PB_INT rfcBaseOptionsOutputNlf(rfcBaseOptions *options);
PB_BOOL rfcBaseOptionsOutputNlfDefault(rfcBaseOptions *options);
void rfcBaseOptionsSetOutputNlf(rfcBaseOptions **options, PB_INT nlfFlags);
void rfcBaseOptionsSetOutputNlfDefault(rfcBaseOptions **options);

PB_INT rfcBaseOptionsOutputLineLength(rfcBaseOptions *options);
PB_BOOL rfcBaseOptionsHasOutputLineLength(rfcBaseOptions *options);
PB_BOOL rfcBaseOptionsOutputLineLengthDefault(rfcBaseOptions *options);
void rfcBaseOptionsSetOutputLineLength(rfcBaseOptions **options, PB_INT lineLength);
void rfcBaseOptionsDelOutputLineLength(rfcBaseOptions **options);
void rfcBaseOptionsSetOutputLineLengthDefault(rfcBaseOptions **options);

/* "flags", "outputNlf", "outputLineLength": all with full, else those not at their defaults. */
pbStore *rfcBaseOptionsStore(rfcBaseOptions *options, PB_BOOL full);
/* Defaults, then what the store holds; values out of range are ignored. */
rfcBaseOptions *rfcBaseOptionsRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(rfc, RFC_BASE_OPTIONS, rfcBaseOptions, rfcBaseOptions);
