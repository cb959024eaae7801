/* What the files of the rfc library share and nothing outside it may bind to: the start-up and
   shutdown hooks of its tables, the invalid marker, newline helpers. */
#pragma once

#include <initializer_list>

#include "pb/io/pb_nlf_flags.h"
#include "pb/runtime/pb_component.h"
#include "pb/sys/pb_types.h"

/* What a module-wide table variable holds after shutdown: any use crashes at once. */
template <class T>
inline T *rfc___Invalid()
{
    return reinterpret_cast<T *>(~(uintptr_t)0);
}

/* Every component, in start-up order (pb_component.h): the module-wide name tables. */
#define RFC___MODULE_COMPONENTS(X)                                                                 \
    X(BaseEncodingEnum, SHUTDOWN) X(BaseEncodingNames, SHUTDOWN) X(BaseFlags, SHUTDOWN)            \
    X(CrcAlgorithm, SHUTDOWN) X(QuopFlags, SHUTDOWN)

#define RFC___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(rfc, name, phase)

PB_EXTERN_C_BEGIN
RFC___MODULE_COMPONENTS(RFC___COMPONENT_HOOKS)

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *rfc___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

PB_EXTERN_C_END

/* The one newline of an output newline setting: the first of LF, CR, CRLF, VT, FF set in flags,
   or 0. */
inline PB_INT rfc___NlfSingle(PB_INT flags)
{
    for (PB_INT flag : {PB_NLF_FLAG_LF, PB_NLF_FLAG_CR, PB_NLF_FLAG_CRLF, PB_NLF_FLAG_VT, PB_NLF_FLAG_FF})
        if (flags & flag) return flag;
    return 0;
}

/* The bytes of an output newline (one of the five single flags or 0); returns the count. */
inline int rfc___NlfBytes(PB_INT nlf, char out[2])
{
    switch (nlf) {
    case PB_NLF_FLAG_LF: out[0] = 0x0A; return 1;
    case PB_NLF_FLAG_CR: out[0] = 0x0D; return 1;
    case PB_NLF_FLAG_CRLF: out[0] = 0x0D; out[1] = 0x0A; return 2;
    case PB_NLF_FLAG_VT: out[0] = 0x0B; return 1;
    case PB_NLF_FLAG_FF: out[0] = 0x0C; return 1;
    default: return 0;
    }
}

/* The token type of a text in token form, or -1 when it is no token. */
PB___HIDDEN PB_INT rfc___MailShfTokenClassify(const PB_CHAR *chs, PB_INT length);
