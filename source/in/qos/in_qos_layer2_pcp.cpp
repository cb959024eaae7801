/* The enumeration IN_QOS_LAYER2_PCP. */
#include "in/qos/in_qos_layer2_pcp.h"

#include "in/in_private.h"
#include "pb/base/pb_enum.h"

namespace {
// Lists the layer-2 priorities for conversion between value and name. The eight rows are as many
// as the three-bit priority field of a VLAN tag can tell apart, so the table has no room for more.
constexpr pb::NamedValue kQosLayer2PcpTable[] = {
    PB_NAMED(IN_QOS_LAYER2_PCP_BEST_EFFORT),
    PB_NAMED(IN_QOS_LAYER2_PCP_BACKGROUND),
    PB_NAMED(IN_QOS_LAYER2_PCP_EXCELLENT_EFFORT),
    PB_NAMED(IN_QOS_LAYER2_PCP_CRITICAL_APPLICATIONS),
    PB_NAMED(IN_QOS_LAYER2_PCP_VIDEO),
    PB_NAMED(IN_QOS_LAYER2_PCP_VOICE),
    PB_NAMED(IN_QOS_LAYER2_PCP_INTERNETWORK_CONTROL),
    PB_NAMED(IN_QOS_LAYER2_PCP_NETWORK_CONTROL)};
}

PB_ENUM_DEFINE(inQosLayer2Pcp, in___QosLayer2Pcp, kQosLayer2PcpTable, IN_QOS_LAYER2_PCP_OK, value);
