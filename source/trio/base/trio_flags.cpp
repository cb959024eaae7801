/* Trace output flags: one table of names; normalisation and the text form come with it. */
#include "trio/base/trio_flags.h"

#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"
#include "trio/trio_private.h"

constexpr pb::NamedValue kTrioFlags[] = {
    PB_NAMED(TRIO_FLAG_MARKED),
    PB_NAMED(TRIO_FLAG_IGNORE_ALL_MESSAGES),
    PB_NAMED(TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES),
};
PB_FLAGSET_DEFINE(trioFlags, trio___Flags, kTrioFlags, nullptr);
