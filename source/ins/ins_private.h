/* What the files of the ins library share and nothing outside it may bind to: the start-up list of
   its pieces. Hidden, each hook binds inside the library when it is linked; weak, a piece whose
   code is not built yet is skipped. */
#pragma once

#include "pb/runtime/pb_component.h"
#include "pb/sys/pb_types.h"

/* Every component, in start-up order (pb_component.h). Only the stack sort and the built-in
   DTLS-SRTP stack stop in the module's shutdown (the stack first), so that the runtime's wait for
   the module's objects can end; every table, index and registration goes in shutdown-wait,
   newest first. */
#define INS___MODULE_COMPONENTS(X)                                                                 \
    X(Mode, WAIT) X(DtlsFlags, WAIT) X(DtlsBioMethod, WAIT) X(DtlsOpensslContextIds, WAIT)         \
    X(DtlsSrtpProfileFlags, WAIT) X(DtlsChannelSslIndex, WAIT) X(StackDefaults, WAIT)              \
    X(StackCryX509StackFallbackMode, WAIT) X(StackFlags, WAIT) X(StackCertificateFlags, WAIT)      \
    X(StackOpensslSecurityLevel, WAIT) X(StackCs, SHUTDOWN) X(StackDtlsSrtp, SHUTDOWN)             \
    X(TlsSessionIdContext, WAIT) X(TlsChannelSslIndex, WAIT) X(Csupdate20220401, WAIT)             \
    X(Csupdate20220915, WAIT)

#define INS___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(ins, name, phase)

PB_EXTERN_C_BEGIN
INS___MODULE_COMPONENTS(INS___COMPONENT_HOOKS)
PB_EXTERN_C_END
