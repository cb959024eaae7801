/* Process flags: one table of names, no rules. */
#include "unix/process/unix_process_flags.h"

#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"
#include "unix/unix_private.h"

namespace {

constexpr pb::NamedValue kProcessFlags[] = {PB_NAMED(UNIX_PROCESS_FLAG_PATH)};

}  // namespace

PB_FLAGSET_DEFINE(unixProcessFlags, unix___ProcessFlags, kProcessFlags, nullptr);
