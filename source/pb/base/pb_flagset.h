/* Flag sets: the upper-case names of the single bits of a 64-bit flag word, and flag words written
   and read as names joined by "|". Every flag type of the system keeps one, built at start-up. */
#pragma once

#include "pb/base/pb_dict.h"
#include "pb/base/pb_named_value.h"

PB_EXTERN_C_BEGIN

typedef struct pbFlagset pbFlagset;

pbFlagset *pbFlagsetCreate(void);
pbFlagset *pbFlagsetCreateFrom(pbFlagset *source);

pbVector *pbFlagsetFlagsVector(pbFlagset *fs);

PB_INT pbFlagsetFlag(pbFlagset *fs, pbString *name);
PB_INT pbFlagsetFlagCstr(pbFlagset *fs, const char *name, PB_INT nameLength);
PB_INT pbFlagsetFlagWcstr(pbFlagset *fs, const PB_CHAR *name, PB_INT nameLength);
PB_BOOL pbFlagsetHasFlag(pbFlagset *fs, pbString *name);
PB_BOOL pbFlagsetHasFlagCstr(pbFlagset *fs, const char *name, PB_INT nameLength);
PB_BOOL pbFlagsetHasFlagWcstr(pbFlagset *fs, const PB_CHAR *name, PB_INT nameLength);

void pbFlagsetSetFlag(pbFlagset **fs, pbString *name, PB_INT value);
void pbFlagsetSetFlagCstr(pbFlagset **fs, const char *name, PB_INT nameLength, PB_INT value);
void pbFlagsetSetFlagWcstr(pbFlagset **fs, const PB_CHAR *name, PB_INT nameLength, PB_INT value);
void pbFlagsetDelFlag(pbFlagset **fs, pbString *name);
void pbFlagsetDelFlagCstr(pbFlagset **fs, const char *name, PB_INT nameLength);
void pbFlagsetDelFlagWcstr(pbFlagset **fs, const PB_CHAR *name, PB_INT nameLength);

/* The names of the set bits joined by "|", lowest bit first. Every set bit must have a name:
   callers normalise a flag word that may hold other bits first. */
pbString *pbFlagsetGenerate(pbFlagset *fs, PB_INT flags);
/* The flag word a text names. A whole part that is a number keeps only its named bits; a number
   followed by other text counts as read. */
PB_INT pbFlagsetParse(pbFlagset *fs, pbString *text);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_FLAGSET, pbFlagset, pbFlagset);

namespace pb::named {

/* A new flag set holding every entry of table. */
template <size_t N>
pbFlagset *flagsetCreate(const NamedValue (&table)[N])
{
    pbFlagset *fs = pbFlagsetCreate();
    for (const NamedValue &e : table) pbFlagsetSetFlagCstr(&fs, e.name, -1, e.value);
    return fs;
}

}  // namespace pb::named

/* A flag set type in one table and one line. In the type's source file:

       constexpr pb::NamedValue kStoreHints[] = {
           PB_NAMED(PB_STORE_HINT_ARRAY), PB_NAMED(PB_STORE_HINT_ARRAY_MANAGED),
       };
       PB_INT storeHintsRules(PB_INT hints) { return (hints & PB_STORE_HINT_ARRAY) ? hints : 0; }
       PB_FLAGSET_DEFINE(pbStoreHints, pb___StoreHints, kStoreHints, storeHintsRules);

   (the API prefix, the start-up hook stem, the table and the rules) defines the file-local flag
   set (pbStoreHintsFlagset) and the extern "C" functions
       void pb___StoreHintsStartup(void), void pb___StoreHintsShutdown(void)
       PB_INT pbStoreHintsNormalize(PB_INT flags)
           drops the bits without a name, then applies the rules (nullptr: none); the rules
           function sees only named bits and resolves conflicts between them
       PB_INT pbStoreHintsFromString(pbString *pbs)
           names joined by "|" (whole numbers keep their named bits), normalised
       pbString *pbStoreHintsToString(PB_INT flags)
           the names of the normalised word joined by "|", lowest bit first
   The table is checked when it compiles: distinct names, one distinct bit each. */
#define PB_FLAGSET_DEFINE(prefix, hooks, table, rules)                                             \
    static_assert(pb::named::flagTableOk(table), #table ": names must be distinct, one bit each"); \
    namespace {                                                                                    \
    pbFlagset *prefix##Flagset = nullptr;                                                          \
    }                                                                                              \
    extern "C" {                                                                                   \
    void hooks##Startup(void) { prefix##Flagset = pb::named::flagsetCreate(table); }               \
    void hooks##Shutdown(void)                                                                     \
    {                                                                                              \
        pbFlagsetRelease(prefix##Flagset);                                                         \
        prefix##Flagset = nullptr;                                                                 \
    }                                                                                              \
    PB_INT prefix##Normalize(PB_INT flags)                                                         \
    {                                                                                              \
        return pb::named::applyRules<rules>(flags & pb::named::flagsOf(table));                    \
    }                                                                                              \
    PB_INT prefix##FromString(pbString *pbs)                                                       \
    {                                                                                              \
        PB_ASSERT(pbs);                                                                            \
        return prefix##Normalize(pbFlagsetParse(prefix##Flagset, pbs));                            \
    }                                                                                              \
    pbString *prefix##ToString(PB_INT flags)                                                       \
    {                                                                                              \
        return pbFlagsetGenerate(prefix##Flagset, prefix##Normalize(flags));                       \
    }                                                                                              \
    }                                                                                              \
    PB___DECLARATION_END
