/* The platform's QoS steps: on Linux there is no QoS state to set up or tear down; sockets get
   their TOS and priority where channels set them up. */
#include "in/imp/in_imp_qos_unix_private.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include "in/base/in_address_version.h"
#include "in/in_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

extern "C" {

void in___ImpQosStartup(void) {}
void in___ImpQosShutdown(void) {}

void in___ImpQosSocketApply(int fd, PB_INT addressVersion, inQosStack *qosStack)
{
    PB_ASSERT(qosStack);
    auto options = pb::Ref<inQosOptions>::adopt(inQosStackOptions(qosStack));
    int tos = (int)(inQosOptionsLayer3Tos(options.get()) & 0xff);
    int priority = (int)inQosOptionsLayer2Pcp(options.get());
    (void)setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    // IP_TOS alone leaves native IPv6 traffic with traffic class 0.
    if (addressVersion == IN_ADDRESS_VERSION_6) (void)setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos);
    (void)setsockopt(fd, SOL_SOCKET, SO_PRIORITY, &priority, sizeof priority);
}

}  // extern "C"
