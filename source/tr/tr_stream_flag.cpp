/* Stream flag names. */
#include "tr/tr_stream_flag.h"

#include "pb/base/pb_enum.h"
#include "tr/tr_private.h"

namespace {

// Pairs the eight stream flag values with their names and builds the conversions in both
// directions from that one table, with TR_STREAM_FLAG_OK as the range check.
constexpr pb::NamedValue kStreamFlags[] = {
    PB_NAMED(TR_STREAM_FLAG_GREEN), PB_NAMED(TR_STREAM_FLAG_YELLOW), PB_NAMED(TR_STREAM_FLAG_RED),
    PB_NAMED(TR_STREAM_FLAG_ORANGE), PB_NAMED(TR_STREAM_FLAG_PINK),  PB_NAMED(TR_STREAM_FLAG_PURPLE),
    PB_NAMED(TR_STREAM_FLAG_BLUE),  PB_NAMED(TR_STREAM_FLAG_BLACK),
};

}  // namespace

PB_ENUM_DEFINE(trStreamFlag, tr___StreamFlag, kStreamFlags, TR_STREAM_FLAG_OK, flag);
