/* inFilterOptions: the configuration of an address filter: its entries, the stack it follows, and
   whether the stack's own address passes and how often the address list is rebuilt. A copy-on-write
   value with a store form; equal only when the same object. */
#pragma once

#include "in/filter/in_filter_entry.h"
#include "in/stack/in_stack.h"

PB_EXTERN_C_BEGIN

/* No typedef: the filter's function inFilterOptions() has the same name; after it the type is
   written "struct inFilterOptions". */
struct inFilterOptions;

inFilterOptions *inFilterOptionsCreate(void);
inFilterOptions *inFilterOptionsCreateFrom(inFilterOptions *source);

pbStore *inFilterOptionsStore(inFilterOptions *options, PB_BOOL full);
/* Entries and values that do not restore are left out. */
inFilterOptions *inFilterOptionsRestore(pbStore *store);

PB_INT inFilterOptionsEntriesLength(inFilterOptions *options);
pbVector *inFilterOptionsEntriesVector(inFilterOptions *options);
void inFilterOptionsSetEntriesVector(inFilterOptions **options, pbVector *entries);
void inFilterOptionsClearEntries(inFilterOptions **options);
inFilterEntry *inFilterOptionsEntryAt(inFilterOptions *options, PB_INT index);
void inFilterOptionsSetEntryAt(inFilterOptions **options, PB_INT index, inFilterEntry *entry);
void inFilterOptionsDelEntryAt(inFilterOptions **options, PB_INT index);
void inFilterOptionsAppendEntry(inFilterOptions **options, inFilterEntry *entry);
void inFilterOptionsPrependEntry(inFilterOptions **options, inFilterEntry *entry);
void inFilterOptionsInsertEntry(inFilterOptions **options, PB_INT index, inFilterEntry *entry);

/* A fixed stack; not part of the store form. */
inStack *inFilterOptionsStack(inFilterOptions *options);
PB_BOOL inFilterOptionsHasStack(inFilterOptions *options);
void inFilterOptionsSetStack(inFilterOptions **options, inStack *stack);
void inFilterOptionsDelStack(inFilterOptions **options);

/* The name must pass csObjectRecordNameOk. */
pbString *inFilterOptionsStackName(inFilterOptions *options);
PB_BOOL inFilterOptionsHasStackName(inFilterOptions *options);
void inFilterOptionsSetStackName(inFilterOptions **options, pbString *name);
void inFilterOptionsDelStackName(inFilterOptions **options);

PB_BOOL inFilterOptionsStackAddressPermitted(inFilterOptions *options);
void inFilterOptionsSetStackAddressPermitted(inFilterOptions **options, PB_BOOL permitted);
PB_BOOL inFilterOptionsStackAddressPermittedDefault(inFilterOptions *options);
void inFilterOptionsSetStackAddressPermittedDefault(inFilterOptions **options);

/* Milliseconds, above 0. */
PB_INT inFilterOptionsRebuildInterval(inFilterOptions *options);
void inFilterOptionsSetRebuildInterval(inFilterOptions **options, PB_INT milliseconds);
PB_BOOL inFilterOptionsRebuildIntervalDefault(inFilterOptions *options);
void inFilterOptionsSetRebuildIntervalDefault(inFilterOptions **options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_FILTER_OPTIONS, inFilterOptions, inFilterOptions);
