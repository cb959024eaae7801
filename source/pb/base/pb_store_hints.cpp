/* Store hints: normalisation and the text form through the flag set built at start-up. */
#include "pb/base/pb_store_hints.h"

#include "pb/base/pb_flagset.h"

namespace {
pbFlagset *flagset = nullptr;
}

extern "C" {

void pb___StoreHintsStartup(void)
{
    flagset = pbFlagsetCreate();
    PB___FLAGSET_SET_FLAG(flagset, PB_STORE_HINT_ARRAY);
    PB___FLAGSET_SET_FLAG(flagset, PB_STORE_HINT_ARRAY_MANAGED);
}

void pb___StoreHintsShutdown(void)
{
    pbFlagsetRelease(flagset);
    flagset = nullptr;
}

PB_INT pbStoreHintsNormalize(PB_INT hints)
{
    return (hints & PB_STORE_HINT_ARRAY) ? hints & (PB_STORE_HINT_ARRAY | PB_STORE_HINT_ARRAY_MANAGED) : 0;
}

PB_INT pbStoreHintsFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    return pbStoreHintsNormalize(pbFlagsetParse(flagset, pbs));
}

pbString *pbStoreHintsToString(PB_INT hints) { return pbFlagsetGenerate(flagset, pbStoreHintsNormalize(hints)); }

}  // extern "C"
