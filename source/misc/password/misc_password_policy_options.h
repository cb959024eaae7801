/* A password policy: bounds on the length, minimum counts of five character classes (the
   constraint areas) and how many of them must be met, whether trivial patterns are refused,
   the characters that may not occur and a blacklist of refused texts. A copy-on-write value with
   a store form; objects compare by identity. */
#pragma once

#include "misc/password/misc_password_blacklist_item.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct miscPasswordPolicyOptions miscPasswordPolicyOptions;

/* Nothing configured but the control characters and DEL as invalid characters. */
miscPasswordPolicyOptions *miscPasswordPolicyOptionsCreate(void);
miscPasswordPolicyOptions *miscPasswordPolicyOptionsCreateFrom(miscPasswordPolicyOptions *source);

/* The seven numbers are -1 while absent. */
PB_INT miscPasswordPolicyOptionsMinLength(miscPasswordPolicyOptions *opt);
PB_BOOL miscPasswordPolicyOptionsHasMinLength(miscPasswordPolicyOptions *opt);
void miscPasswordPolicyOptionsSetMinLength(miscPasswordPolicyOptions **opt, PB_INT minLength);
void miscPasswordPolicyOptionsDelMinLength(miscPasswordPolicyOptions **opt);

PB_INT miscPasswordPolicyOptionsMaxLength(miscPasswordPolicyOptions *opt);
PB_BOOL miscPasswordPolicyOptionsHasMaxLength(miscPasswordPolicyOptions *opt);
void miscPasswordPolicyOptionsSetMaxLength(miscPasswordPolicyOptions **opt, PB_INT maxLength);
void miscPasswordPolicyOptionsDelMaxLength(miscPasswordPolicyOptions **opt);

/* The five area minimums; setting or deleting one recomputes a default constraintAreas. */
PB_INT miscPasswordPolicyOptionsMinDigits(miscPasswordPolicyOptions *opt);
PB_BOOL miscPasswordPolicyOptionsHasMinDigits(miscPasswordPolicyOptions *opt);
void miscPasswordPolicyOptionsSetMinDigits(miscPasswordPolicyOptions **opt, PB_INT minDigits);
void miscPasswordPolicyOptionsDelMinDigits(miscPasswordPolicyOptions **opt);

PB_INT miscPasswordPolicyOptionsMinCharacters(miscPasswordPolicyOptions *opt);
PB_BOOL miscPasswordPolicyOptionsHasMinCharacters(miscPasswordPolicyOptions *opt);
void miscPasswordPolicyOptionsSetMinCharacters(miscPasswordPolicyOptions **opt, PB_INT minCharacters);
void miscPasswordPolicyOptionsDelMinCharacters(miscPasswordPolicyOptions **opt);

PB_INT miscPasswordPolicyOptionsMinLowerCase(miscPasswordPolicyOptions *opt);
PB_BOOL miscPasswordPolicyOptionsHasMinLowerCase(miscPasswordPolicyOptions *opt);
void miscPasswordPolicyOptionsSetMinLowerCase(miscPasswordPolicyOptions **opt, PB_INT minLowerCase);
void miscPasswordPolicyOptionsDelMinLowerCase(miscPasswordPolicyOptions **opt);

PB_INT miscPasswordPolicyOptionsMinUpperCase(miscPasswordPolicyOptions *opt);
PB_BOOL miscPasswordPolicyOptionsHasMinUpperCase(miscPasswordPolicyOptions *opt);
void miscPasswordPolicyOptionsSetMinUpperCase(miscPasswordPolicyOptions **opt, PB_INT minUpperCase);
void miscPasswordPolicyOptionsDelMinUpperCase(miscPasswordPolicyOptions **opt);

PB_INT miscPasswordPolicyOptionsMinSpecial(miscPasswordPolicyOptions *opt);
PB_BOOL miscPasswordPolicyOptionsHasMinSpecial(miscPasswordPolicyOptions *opt);
void miscPasswordPolicyOptionsSetMinSpecial(miscPasswordPolicyOptions **opt, PB_INT minSpecial);
void miscPasswordPolicyOptionsDelMinSpecial(miscPasswordPolicyOptions **opt);

/* By default the number of area minimums above 0; an explicit value stays whatever they become. */
PB_INT miscPasswordPolicyOptionsConstraintAreas(miscPasswordPolicyOptions *opt);
void miscPasswordPolicyOptionsSetConstraintAreas(miscPasswordPolicyOptions **opt, PB_INT constraintAreas);
PB_BOOL miscPasswordPolicyOptionsConstraintAreasDefault(miscPasswordPolicyOptions *opt);
void miscPasswordPolicyOptionsSetConstraintAreasDefault(miscPasswordPolicyOptions **opt);

PB_BOOL miscPasswordPolicyOptionsPatterns(miscPasswordPolicyOptions *opt);
void miscPasswordPolicyOptionsSetPatterns(miscPasswordPolicyOptions **opt, PB_BOOL patterns);
PB_BOOL miscPasswordPolicyOptionsPatternsDefault(miscPasswordPolicyOptions *opt);
void miscPasswordPolicyOptionsSetPatternsDefault(miscPasswordPolicyOptions **opt);

pbString *miscPasswordPolicyOptionsInvalidCharacters(miscPasswordPolicyOptions *opt);
void miscPasswordPolicyOptionsSetInvalidCharacters(miscPasswordPolicyOptions **opt, pbString *invalid);
PB_BOOL miscPasswordPolicyOptionsInvalidCharactersDefault(miscPasswordPolicyOptions *opt);
void miscPasswordPolicyOptionsSetInvalidCharactersDefault(miscPasswordPolicyOptions **opt);

/* The blacklist, in the order appended (these six keep the API's prefix). */
pbVector *miscPasswordVerficationOptionsBlacklist(miscPasswordPolicyOptions *opt);
PB_INT miscPasswordVerficationOptionsBlacklistLength(miscPasswordPolicyOptions *opt);
/* Null at or past the end. */
miscPasswordBlacklistItem *miscPasswordVerficationOptionsBlacklistAt(miscPasswordPolicyOptions *opt, PB_INT idx);
void miscPasswordVerficationOptionsBlacklistClear(miscPasswordPolicyOptions **opt);
void miscPasswordVerficationOptionsBlacklistDelete(miscPasswordPolicyOptions **opt, PB_INT idx);
void miscPasswordVerficationOptionsBlacklistAppend(miscPasswordPolicyOptions **opt, miscPasswordBlacklistItem *item);

/* "blacklist" (items as with full false) and the present numbers, then "constraintAreas",
   "patterns" and "invalidCharacters" when full or set away from their markers. */
pbStore *miscPasswordPolicyOptionsStore(miscPasswordPolicyOptions *opt, PB_BOOL full);
/* Never fails: what is missing, of another kind or negative keeps its default, and blacklist
   members that do not restore are skipped. */
miscPasswordPolicyOptions *miscPasswordPolicyOptionsRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(misc, MISC_PASSWORD_POLICY_OPTIONS, miscPasswordPolicyOptions, miscPasswordPolicyOptions);
