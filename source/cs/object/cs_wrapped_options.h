/* Options of wrapped objects: the name of the wrapped sort, the configuration meant for it and
   why it is wrapped. A copy-on-write value. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;
typedef struct pbString pbString;
/* No typedef: the wrapped object's function csWrappedOptions() has the same name. */
struct csWrappedOptions;

#define CS_WRAPPED_MODE_FALLBACK ((PB_INT)0)
#define CS_WRAPPED_MODE_DISABLED ((PB_INT)1)
#define CS_WRAPPED_MODE_DISABLED_HERE ((PB_INT)2)

#define CS_WRAPPED_MODE_OK(mode) ((mode) >= 0 && (mode) <= 2)

/* The mode a name (or a number naming a mode) stands for, or -1. */
PB_INT csWrappedModeFromString(pbString *pbs);
pbString *csWrappedModeToString(PB_INT mode);

/* No sort name, CS_WRAPPED_MODE_FALLBACK, an empty config. */
csWrappedOptions *csWrappedOptionsCreate(void);
csWrappedOptions *csWrappedOptionsCreateFrom(csWrappedOptions *source);
/* "sort" when present, "mode" (its name), "config". */
pbStore *csWrappedOptionsStore(csWrappedOptions *options);
/* Never fails: an invalid sort name, a mode that names none and a "config" that is no store are
   ignored. */
csWrappedOptions *csWrappedOptionsRestore(pbStore *store);

pbString *csWrappedOptionsSortName(csWrappedOptions *options);
PB_BOOL csWrappedOptionsHasSortName(csWrappedOptions *options);
/* Aborts unless the name is an upper-case name (internal names allowed). */
void csWrappedOptionsSetSortName(csWrappedOptions **options, pbString *sortName);
void csWrappedOptionsDelSortName(csWrappedOptions **options);
PB_INT csWrappedOptionsMode(csWrappedOptions *options);
void csWrappedOptionsSetMode(csWrappedOptions **options, PB_INT mode);
pbStore *csWrappedOptionsConfig(csWrappedOptions *options);
void csWrappedOptionsSetConfig(csWrappedOptions **options, pbStore *config);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_WRAPPED_OPTIONS, csWrappedOptions, csWrappedOptions);
