/* Character-set conversion flags: their names and the rule that ignoring wins over failing. */
#include "pb/charset/pb_charset_flags.h"

#include "pb/base/pb_flagset.h"
#include "pb/pb_private.h"

namespace {

constexpr pb::NamedValue kCharsetFlags[] = {
    PB_NAMED(PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER),
    PB_NAMED(PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS),
    PB_NAMED(PB_CHARSET_FLAG_IGNORE_BYTE_ORDER_MARK),
    PB_NAMED(PB_CHARSET_FLAG_INSERT_BYTE_ORDER_MARK),
};

PB_INT charsetFlagsRules(PB_INT flags)
{
    if (flags & PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS) flags &= ~PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER;
    return flags;
}

}  // namespace

PB_FLAGSET_DEFINE(pbCharsetFlags, pb___CharsetFlags, kCharsetFlags, charsetFlagsRules);
