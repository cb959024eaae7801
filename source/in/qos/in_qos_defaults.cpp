/* The enumeration IN_QOS_DEFAULTS. */
#include "in/qos/in_qos_defaults.h"

#include "in/in_private.h"
#include "pb/base/pb_enum.h"

namespace {
// Lists the presets for conversion between value and name; a new preset needs a row here and a
// higher bound in IN_QOS_DEFAULTS_OK.
constexpr pb::NamedValue kQosDefaultsTable[] = {
    PB_NAMED(IN_QOS_DEFAULTS_NONE),
    PB_NAMED(IN_QOS_DEFAULTS_IPC),
    PB_NAMED(IN_QOS_DEFAULTS_VOICE),
    PB_NAMED(IN_QOS_DEFAULTS_SIGNALING)};
}

PB_ENUM_DEFINE(inQosDefaults, in___QosDefaults, kQosDefaultsTable, IN_QOS_DEFAULTS_OK, value);
