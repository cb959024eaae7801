/* Options of quoted-printable coding: flags, the newline forms of both directions, the output
   line length and the longest acceptable input line, each with a marker that stays true while
   the setting holds its default. A copy-on-write value. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/runtime/pb_sort.h"
#include "rfc/quop/rfc_quop_flags.h"

PB_EXTERN_C_BEGIN

typedef struct rfcQuopOptions rfcQuopOptions;

rfcQuopOptions *rfcQuopOptionsCreate(void);
rfcQuopOptions *rfcQuopOptionsCreateFrom(rfcQuopOptions *source);

rfcQuopFlags rfcQuopOptionsFlags(rfcQuopOptions *options);
void rfcQuopOptionsSetFlags(rfcQuopOptions **options, rfcQuopFlags flags);
PB_BOOL rfcQuopOptionsFlagsDefault(rfcQuopOptions *options);
void rfcQuopOptionsSetFlagsDefault(rfcQuopOptions **options);

PB_INT rfcQuopOptionsEncodeInputNlf(rfcQuopOptions *options);
void rfcQuopOptionsSetEncodeInputNlf(rfcQuopOptions **options, PB_INT nlfFlags);
PB_BOOL rfcQuopOptionsEncodeInputNlfDefault(rfcQuopOptions *options);
void rfcQuopOptionsSetEncodeInputNlfDefault(rfcQuopOptions **options);

PB_INT rfcQuopOptionsEncodeOutputNlf(rfcQuopOptions *options);
void rfcQuopOptionsSetEncodeOutputNlf(rfcQuopOptions **options, PB_INT nlfFlags);
PB_BOOL rfcQuopOptionsEncodeOutputNlfDefault(rfcQuopOptions *options);
void rfcQuopOptionsSetEncodeOutputNlfDefault(rfcQuopOptions **options);

PB_INT rfcQuopOptionsEncodeOutputLineLength(rfcQuopOptions *options);
PB_BOOL rfcQuopOptionsHasEncodeOutputLineLength(rfcQuopOptions *options);
void rfcQuopOptionsSetEncodeOutputLineLength(rfcQuopOptions **options, PB_INT lineLength);
void rfcQuopOptionsDelEncodeOutputLineLength(rfcQuopOptions **options);
PB_BOOL rfcQuopOptionsEncodeOutputLineLengthDefault(rfcQuopOptions *options);
void rfcQuopOptionsSetEncodeOutputLineLengthDefault(rfcQuopOptions **options);

PB_INT rfcQuopOptionsDecodeInputNlf(rfcQuopOptions *options);
void rfcQuopOptionsSetDecodeInputNlf(rfcQuopOptions **options, PB_INT nlfFlags);
PB_BOOL rfcQuopOptionsDecodeInputNlfDefault(rfcQuopOptions *options);
void rfcQuopOptionsSetDecodeInputNlfDefault(rfcQuopOptions **options);

PB_INT rfcQuopOptionsDecodeOutputNlf(rfcQuopOptions *options);
void rfcQuopOptionsSetDecodeOutputNlf(rfcQuopOptions **options, PB_INT nlfFlags);
PB_BOOL rfcQuopOptionsDecodeOutputNlfDefault(rfcQuopOptions *options);
void rfcQuopOptionsSetDecodeOutputNlfDefault(rfcQuopOptions **options);

PB_INT rfcQuopOptionsDecodeMaxInputLineLength(rfcQuopOptions *options);
PB_BOOL rfcQuopOptionsHasDecodeMaxInputLineLength(rfcQuopOptions *options);
void rfcQuopOptionsSetDecodeMaxInputLineLength(rfcQuopOptions **options, PB_INT maxInputLineLength);
void rfcQuopOptionsDelDecodeMaxInputLineLength(rfcQuopOptions **options);
PB_BOOL rfcQuopOptionsDecodeMaxInputLineLengthDefault(rfcQuopOptions *options);
void rfcQuopOptionsSetDecodeMaxInputLineLengthDefault(rfcQuopOptions **options);

/* The seven settings under their keys: all with full, else those not at their defaults. */
pbStore *rfcQuopOptionsStore(rfcQuopOptions *options, PB_BOOL full);
/* Defaults, then what the store holds; values out of range are ignored. */
rfcQuopOptions *rfcQuopOptionsRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(rfc, RFC_QUOP_OPTIONS, rfcQuopOptions, rfcQuopOptions);
