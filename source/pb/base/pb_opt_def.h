/* Option definitions: the command-line options of a program or tool. Each option has a
   non-negative identifier with flags (pb_opt_flags.h), short names (a hyphen and one character)
   and long names (two hyphens and a word) bound to it. A value with copy on write: the setters
   take the address of the caller's variable. */
#pragma once

#include "pb/base/pb_opt_flags.h"

PB_EXTERN_C_BEGIN

typedef struct pbOptDef pbOptDef;

pbOptDef *pbOptDefCreate(void);
/* Shares the three maps (each copies itself on write) and copies the other fields. */
pbOptDef *pbOptDefCreateFrom(pbOptDef *def);

/* Whether non-string items are passed over while options are still recognised. */
PB_BOOL pbOptDefReorder(pbOptDef *def);
void pbOptDefSetReorder(pbOptDef **def, PB_BOOL reorder);
/* Whether a sequence replaces every item by its string form before parsing. */
PB_BOOL pbOptDefStringize(pbOptDef *def);
void pbOptDefSetStringize(pbOptDef **def, PB_BOOL stringize);

PB_INT pbOptDefFlags(pbOptDef *def, PB_INT optId);
void pbOptDefSetFlags(pbOptDef **def, PB_INT optId, PB_INT flags);

/* The identifier bound to a short option, or -1. */
PB_INT pbOptDefShortOpt(pbOptDef *def, PB_CHAR optChar);
void pbOptDefSetShortOpt(pbOptDef **def, PB_CHAR optChar, PB_INT optId);

/* The identifier bound to a long name (without hyphens): an exact name, else, when abbreviation is
   allowed, the one name that begins with it. -1 when none, -2 when two or more names begin with
   it. abbreviated (may be null) tells whether a name was matched by its beginning. */
PB_INT pbOptDefLongOpt(pbOptDef *def, pbString *optString, PB_BOOL abbreviationAllowed, PB_BOOL *abbreviated);
void pbOptDefSetLongOpt(pbOptDef **def, pbString *optString, PB_INT optId);
void pbOptDefSetLongOptCstr(pbOptDef **def, const char *optString, PB_INT optStringLength, PB_INT optId);
void pbOptDefSetLongOptWcstr(pbOptDef **def, const PB_CHAR *optString, PB_INT optStringLength, PB_INT optId);

/* The identifier returned for non-option arguments; -7 (they are refused) until set. */
PB_INT pbOptDefArgOnly(pbOptDef *def);
void pbOptDefSetArgOnly(pbOptDef **def, PB_INT optId);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_OPT_DEF, pbOptDef, pbOptDef);
