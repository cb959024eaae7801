/* The platform's QoS steps: on Linux there is no QoS state to set up or tear down; sockets get
   their TOS and priority where channels set them up. */
#include "in/in_private.h"

extern "C" {

void in___ImpQosStartup(void) {}
void in___ImpQosShutdown(void) {}

}  // extern "C"
