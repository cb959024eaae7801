/* What the files of the update documents and of the component system's migrations share: their key
   texts, made at start-up and released at shutdown, and the frame of a migration, which runs while
   the module's stored major version has not reached the one it produces (a missing version counts
   as oldest) and afterwards writes that version, also when it changed nothing. */
#pragma once

#include <cstddef>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_private.h"
#include "cs/update/cs_update.h"

namespace cs {

/* One key text: where it is kept and its text. */
struct KeyText {
    pbString **slot;
    const char *text;
};

template <size_t N>
void startKeyTexts(const KeyText (&keys)[N])
{
    for (const KeyText &key : keys) *key.slot = pbStringCreateFromCstr(key.text, -1);
}

template <size_t N>
void stopKeyTexts(const KeyText (&keys)[N])
{
    for (const KeyText &key : keys) {
        pbStringRelease(*key.slot);
        *key.slot = cs___Invalid<pbString>();
    }
}

/* Whether the stored version of the module is missing or its major number at most lastMajor. */
inline bool migrationDue(csUpdate **update, pb___Module *module, PB_INT lastMajor)
{
    PB_ASSERT(update);
    PB_ASSERT(*update);
    auto stored = pb::adopt(csUpdateModuleVersion(*update, module));
    return !stored || pbModuleVersionMajor(stored.get()) <= lastMajor;
}

}  // namespace cs
