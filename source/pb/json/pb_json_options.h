/* JSON options: the ten settings of the decoder and encoder, each with a default mark. A value:
   setters copy a shared object first, so the built-in options never change. Stored as a store. */
#pragma once

#include "pb/runtime/pb_sort.h"

/* Gives access to the settings through one pattern of four functions each: read the value, set it,
   ask for its default mark, and go back to the default. Setters take the address of the caller's
   pointer, because they may replace the object behind it with a private copy. Callers should
   therefore read the pointer again after a setter and not keep an older copy of it. */
PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;

typedef struct pbJsonOptions pbJsonOptions;

/* The built-in options, shared. */
pbJsonOptions *pbJsonOptionsCreate(void);
/* Always a separate object, unlike pbJsonOptionsCreate; the caller owns the reference. */
pbJsonOptions *pbJsonOptionsCreateFrom(pbJsonOptions *opt);
/* Every setting whose default mark is clear (all of them with full). */
pbStore *pbJsonOptionsStore(pbJsonOptions *opt, PB_BOOL full);
/* Starts from the defaults and applies the store; the result may be the shared built-in object,
   and the caller owns a reference to it. */
pbJsonOptions *pbJsonOptionsRestore(pbStore *store);

PB_INT pbJsonOptionsFlags(pbJsonOptions *opt);
/* The flags are normalised first, so the getter can return fewer bits than were passed. */
void pbJsonOptionsSetFlags(pbJsonOptions **opt, PB_INT flags);
/* Tells whether the setting carries its default mark, which is also what decides if
   pbJsonOptionsStore writes it without full. */
PB_BOOL pbJsonOptionsFlagsDefault(pbJsonOptions *opt);
void pbJsonOptionsSetFlagsDefault(pbJsonOptions **opt);

PB_INT pbJsonOptionsDecodeCharset(pbJsonOptions *opt);
/* The value must pass PB_CHARSET_OK; it is asserted, not corrected. */
void pbJsonOptionsSetDecodeCharset(pbJsonOptions **opt, PB_INT charset);
PB_BOOL pbJsonOptionsDecodeCharsetDefault(pbJsonOptions *opt);
void pbJsonOptionsSetDecodeCharsetDefault(pbJsonOptions **opt);

PB_INT pbJsonOptionsDecodeCharsetFlags(pbJsonOptions *opt);
void pbJsonOptionsSetDecodeCharsetFlags(pbJsonOptions **opt, PB_INT flags);
PB_BOOL pbJsonOptionsDecodeCharsetFlagsDefault(pbJsonOptions *opt);
void pbJsonOptionsSetDecodeCharsetFlagsDefault(pbJsonOptions **opt);

PB_INT pbJsonOptionsDecodeMaxDepth(pbJsonOptions *opt);
/* The depth must be at least 1. */
void pbJsonOptionsSetDecodeMaxDepth(pbJsonOptions **opt, PB_INT maxDepth);
PB_BOOL pbJsonOptionsDecodeMaxDepthDefault(pbJsonOptions *opt);
void pbJsonOptionsSetDecodeMaxDepthDefault(pbJsonOptions **opt);

PB_INT pbJsonOptionsDecodeNlfFlags(pbJsonOptions *opt);
void pbJsonOptionsSetDecodeNlfFlags(pbJsonOptions **opt, PB_INT flags);
PB_BOOL pbJsonOptionsDecodeNlfFlagsDefault(pbJsonOptions *opt);
void pbJsonOptionsSetDecodeNlfFlagsDefault(pbJsonOptions **opt);

PB_INT pbJsonOptionsDecodeUnicodeNormalForm(pbJsonOptions *opt);
void pbJsonOptionsSetDecodeUnicodeNormalForm(pbJsonOptions **opt, PB_INT nf);
PB_BOOL pbJsonOptionsDecodeUnicodeNormalFormDefault(pbJsonOptions *opt);
void pbJsonOptionsSetDecodeUnicodeNormalFormDefault(pbJsonOptions **opt);

PB_INT pbJsonOptionsEncodeCharset(pbJsonOptions *opt);
void pbJsonOptionsSetEncodeCharset(pbJsonOptions **opt, PB_INT charset);
PB_BOOL pbJsonOptionsEncodeCharsetDefault(pbJsonOptions *opt);
void pbJsonOptionsSetEncodeCharsetDefault(pbJsonOptions **opt);

PB_INT pbJsonOptionsEncodeCharsetFlags(pbJsonOptions *opt);
void pbJsonOptionsSetEncodeCharsetFlags(pbJsonOptions **opt, PB_INT flags);
PB_BOOL pbJsonOptionsEncodeCharsetFlagsDefault(pbJsonOptions *opt);
void pbJsonOptionsSetEncodeCharsetFlagsDefault(pbJsonOptions **opt);

/* Returns a new reference, which the caller must release. */
pbString *pbJsonOptionsEncodeIndent(pbJsonOptions *opt);
/* The indent must not be null. */
void pbJsonOptionsSetEncodeIndent(pbJsonOptions **opt, pbString *indent);
PB_BOOL pbJsonOptionsEncodeIndentDefault(pbJsonOptions *opt);
void pbJsonOptionsSetEncodeIndentDefault(pbJsonOptions **opt);

PB_INT pbJsonOptionsEncodeNlfFlags(pbJsonOptions *opt);
void pbJsonOptionsSetEncodeNlfFlags(pbJsonOptions **opt, PB_INT flags);
PB_BOOL pbJsonOptionsEncodeNlfFlagsDefault(pbJsonOptions *opt);
void pbJsonOptionsSetEncodeNlfFlagsDefault(pbJsonOptions **opt);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_JSON_OPTIONS, pbJsonOptions, pbJsonOptions)
