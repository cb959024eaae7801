/* The static map stack's registration as a mapping backend of map stacks: a map stack that
   follows a static map stack wraps its channels with the wrappers of this folder. */
#include "in/in_private.h"
#include "in/map/in_map_stack_backend.h"
#include "in/map_static/in_map_static_stack.h"
#include "in/map_static/in_map_static_stack_peer_private.h"

namespace {

inMapStackBackend *in___MapStaticStackBackend = nullptr;

}  // namespace

extern "C" {

void in___MapStaticStackBackendStartup(void)
{
    in___MapStaticStackBackend =
        inMapStackBackendCreate(inMapStaticStackSort(), in___MapStaticStackPeerCreate, nullptr);
}

void in___MapStaticStackBackendShutdown(void) { pb::replace(&in___MapStaticStackBackend, nullptr); }

}  // extern "C"
