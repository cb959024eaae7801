/* Configuration flags: one table of names. */
#include "main/base/main_config_flags.h"

#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"
#include "main/main_private.h"

// Feeds the one named flag to the macro that defines the flags' normalizing and text conversions.
constexpr pb::NamedValue kMainConfigFlags[] = {PB_NAMED(MAIN_CONFIG_FLAG_UPDATE)};
PB_FLAGSET_DEFINE(mainConfigFlags, main___ConfigFlags, kMainConfigFlags, nullptr);
