/* Store value hints: normalisation and the text form through the flag set built at start-up. */
#include "pb/base/pb_store_value_hints.h"

#include "pb/base/pb_flagset.h"

namespace {
pbFlagset *flagset = nullptr;
}

extern "C" {

void pb___StoreValueHintsStartup(void)
{
    flagset = pbFlagsetCreate();
    PB___FLAGSET_SET_FLAG(flagset, PB___STORE_VALUE_HINT_NULL);
    PB___FLAGSET_SET_FLAG(flagset, PB___STORE_VALUE_HINT_BOOL);
    PB___FLAGSET_SET_FLAG(flagset, PB___STORE_VALUE_HINT_INT);
    PB___FLAGSET_SET_FLAG(flagset, PB___STORE_VALUE_HINT_REAL);
}

void pb___StoreValueHintsShutdown(void)
{
    pbFlagsetRelease(flagset);
    flagset = nullptr;
}

PB_INT pb___StoreValueHintsNormalize(PB_INT hints) { return hints & 15; }

PB_INT pb___StoreValueHintsFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    return pb___StoreValueHintsNormalize(pbFlagsetParse(flagset, pbs));
}

pbString *pb___StoreValueHintsToString(PB_INT hints)
{
    return pbFlagsetGenerate(flagset, pb___StoreValueHintsNormalize(hints));
}

}  // extern "C"
