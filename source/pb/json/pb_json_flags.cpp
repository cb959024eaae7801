/* JSON flags. Written beside the table instead of with the flag-set macro, whose normalisation
   drops unnamed bits: here the unnamed value 1 is kept, and left out of the text form, which
   could not name it. */
#include "pb/json/pb_json_flags.h"

#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"
#include "pb/pb_private.h"

namespace {

constexpr pb::NamedValue kJsonFlags[] = {
    PB_NAMED(PB_JSON_FLAG_DECODE_NORMALIZE),   PB_NAMED(PB_JSON_FLAG_DECODE_ACCEPT_ANY_WHITESPACE),
    PB_NAMED(PB_JSON_FLAG_DECODE_ACCEPT_ANY_HEXDIG), PB_NAMED(PB_JSON_FLAG_ENCODE_SINGLE_LINE),
    PB_NAMED(PB_JSON_FLAG_ENCODE_PACKED),
};
static_assert(pb::named::flagTableOk(kJsonFlags), "kJsonFlags: names must be distinct, one bit each");

pbFlagset *jsonFlagset = nullptr;

}  // namespace

extern "C" {

void pb___JsonFlagsStartup(void) { jsonFlagset = pb::named::flagsetCreate(kJsonFlags); }

void pb___JsonFlagsShutdown(void)
{
    pbFlagsetRelease(jsonFlagset);
    jsonFlagset = nullptr;
}

PB_INT pbJsonFlagsNormalize(PB_INT flags)
{
    return flags & (flags & PB_JSON_FLAG_ENCODE_SINGLE_LINE ? 0x3F : 0x1F);
}

PB_INT pbJsonFlagsFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    return pbJsonFlagsNormalize(pbFlagsetParse(jsonFlagset, pbs));
}

pbString *pbJsonFlagsToString(PB_INT flags)
{
    return pbFlagsetGenerate(jsonFlagset, pbJsonFlagsNormalize(flags) & ~PB___JSON_FLAG_LOCATIONS);
}

}  // extern "C"
