/* Poll status flags: one table of names. */
#include "unix/file/unix_file_poll_status.h"

#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"
#include "unix/unix_private.h"

namespace {

constexpr pb::NamedValue kPollStatus[] = {
    PB_NAMED(UNIX_FILE_POLL_STATUS_ERROR),
    PB_NAMED(UNIX_FILE_POLL_STATUS_HUP),
    PB_NAMED(UNIX_FILE_POLL_STATUS_READ),
    PB_NAMED(UNIX_FILE_POLL_STATUS_WRITE),
};

}  // namespace

PB_FLAGSET_DEFINE(unixFilePollStatus, unix___FilePollStatus, kPollStatus, nullptr);
