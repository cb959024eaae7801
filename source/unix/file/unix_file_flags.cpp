/* File flags: one table of names; normalisation drops POLL_AUTO without POLL. */
#include "unix/file/unix_file_flags.h"
#include "unix/file/unix_file_flags_private.h"

#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"
#include "pb/sys/pb_int.h"
#include "unix/unix_private.h"

namespace {

constexpr pb::NamedValue kFileFlags[] = {
    PB_NAMED(UNIX_FILE_FLAG_POLL),     PB_NAMED(UNIX_FILE_FLAG_POLL_AUTO), PB_NAMED(UNIX_FILE_FLAG_ACCEPT),
    PB_NAMED(UNIX_FILE_FLAG_READ),     PB_NAMED(UNIX_FILE_FLAG_WRITE),     PB_NAMED(UNIX_FILE_FLAG_RECV),
    PB_NAMED(UNIX_FILE_FLAG_RECVFROM), PB_NAMED(UNIX_FILE_FLAG_SEND),      PB_NAMED(UNIX_FILE_FLAG_SENDTO),
};

PB_INT fileFlagsRules(PB_INT flags)
{
    if (!(flags & UNIX_FILE_FLAG_POLL)) flags &= ~UNIX_FILE_FLAG_POLL_AUTO;
    return flags;
}

}  // namespace

PB_FLAGSET_DEFINE(unixFileFlags, unix___FileFlags, kFileFlags, fileFlagsRules);

extern "C" PB_BOOL unix___FileFlagsCombinationValid(PB_INT flags)
{
    return PB_BOOL_FROM(pbIntBitCount(flags & UNIX___FILE_FLAGS_READ_SIDE) <= 1 &&
                        pbIntBitCount(flags & UNIX___FILE_FLAGS_WRITE_SIDE) <= 1);
}
