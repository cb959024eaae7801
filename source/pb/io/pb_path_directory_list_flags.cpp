/* Directory listing flags: their names. */
#include "pb/io/pb_path_directory_list_flags.h"

#include "pb/base/pb_flagset.h"
#include "pb/pb_private.h"

namespace {

// Table of flag names and bits from which the macro below derives normalising, parsing and
// printing; no rule function is passed, so the five flags combine freely.
constexpr pb::NamedValue kPathDirectoryListFlags[] = {
    PB_NAMED(PB_PATH_DIRECTORY_LIST_FLAG_RECURSIVE),         PB_NAMED(PB_PATH_DIRECTORY_LIST_FLAG_RELATIVE),
    PB_NAMED(PB_PATH_DIRECTORY_LIST_FLAG_EXCLUDE_FILES),     PB_NAMED(PB_PATH_DIRECTORY_LIST_FLAG_EXCLUDE_DIRECTORIES),
    PB_NAMED(PB_PATH_DIRECTORY_LIST_FLAG_SORT),
};
// 1 + 2 + 4 + 8 + 16.
static_assert(pb::named::flagsOf(kPathDirectoryListFlags) == 31);

}  // namespace

PB_FLAGSET_DEFINE(pbPathDirectoryListFlags, pb___PathDirectoryListFlags, kPathDirectoryListFlags, nullptr);
