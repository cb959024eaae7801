/* The flag set of UDP channels and multicast receivers. */
#include "in/udp/in_udp_flags.h"

#include "in/in_private.h"
#include "pb/base/pb_flagset.h"

namespace {
constexpr pb::NamedValue kUdpFlags[] = {PB_NAMED(IN_UDP_FLAG_NO_RECEIVE)};
}

PB_FLAGSET_DEFINE(inUdpFlags, in___UdpFlags, kUdpFlags, nullptr);
