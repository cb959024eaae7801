/* Trace format versions: one table of names; parsing and the text form come with it. */
#include "trio/base/trio_version.h"

#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"
#include "trio/trio_private.h"

constexpr pb::NamedValue kTrioVersions[] = {
    PB_NAMED(TRIO_VERSION_20160816),
    PB_NAMED(TRIO_VERSION_20181004),
    PB_NAMED(TRIO_VERSION_20191112),
};
PB_ENUM_DEFINE(trioVersion, trio___Version, kTrioVersions, TRIO_VERSION_OK, version);
