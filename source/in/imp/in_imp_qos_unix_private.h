/* The QoS marks a channel's socket gets from its QoS stack. */
#pragma once

#include "in/qos/in_qos_stack.h"

PB_EXTERN_C_BEGIN

/* IP_TOS (also on IPv6 sockets, where it marks IPv4-mapped traffic), IPV6_TCLASS on IPv6 sockets,
   and SO_PRIORITY, from the QoS stack's options read now. The results are ignored: a socket the
   system will not mark still carries traffic. */
void in___ImpQosSocketApply(int fd, PB_INT addressVersion, inQosStack *qosStack);

PB_EXTERN_C_END
