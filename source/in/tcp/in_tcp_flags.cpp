/* The flag set of TCP channels and listeners. */
#include "in/tcp/in_tcp_flags.h"

#include "in/in_private.h"
#include "pb/base/pb_flagset.h"

namespace {
constexpr pb::NamedValue kTcpFlags[] = {PB_NAMED(IN_TCP_FLAG_NO_DELAY), PB_NAMED(IN_TCP_FLAG_KEEP_ALIVE),
                                        PB_NAMED(IN_TCP_FLAG_SUPPRESS_TRACE)};
}

PB_FLAGSET_DEFINE(inTcpFlags, in___TcpFlags, kTcpFlags, nullptr);
