/* Tag match types: the enumeration built at start-up. */
#include "pb/tag/pb_tag_match_type.h"

#include "pb/base/pb_enum.h"
#include "pb/pb_private.h"

namespace {

constexpr pb::NamedValue kTypes[] = {
    PB_NAMED(PB_TAG_MATCH_TYPE_OR),
    PB_NAMED(PB_TAG_MATCH_TYPE_XOR),
    PB_NAMED(PB_TAG_MATCH_TYPE_AND),
    PB_NAMED(PB_TAG_MATCH_TYPE_NOT),
};

}  // namespace

PB_ENUM_DEFINE(pbTagMatchType, pb___TagMatchType, kTypes, PB_TAG_MATCH_TYPE_OK, type);
