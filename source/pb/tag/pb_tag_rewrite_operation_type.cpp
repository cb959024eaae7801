/* Tag rewrite operation types: the enumeration built at start-up. */
#include "pb/tag/pb_tag_rewrite_operation_type.h"

#include "pb/base/pb_enum.h"
#include "pb/pb_private.h"

namespace {

// Lists the three operation types for the conversions between name and number defined below; a new
// type needs an entry here and a wider PB_TAG_REWRITE_OPERATION_TYPE_OK.
constexpr pb::NamedValue kRewriteOperationTypes[] = {
    PB_NAMED(PB_TAG_REWRITE_OPERATION_TYPE_SET),
    PB_NAMED(PB_TAG_REWRITE_OPERATION_TYPE_DELETE),
    PB_NAMED(PB_TAG_REWRITE_OPERATION_TYPE_PASSTHROUGH),
};

}  // namespace

PB_ENUM_DEFINE(pbTagRewriteOperationType, pb___TagRewriteOperationType, kRewriteOperationTypes, PB_TAG_REWRITE_OPERATION_TYPE_OK,
               type);
