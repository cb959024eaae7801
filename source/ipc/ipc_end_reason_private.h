/* The names the library's end reasons are traced by: each owner lists its reasons as PB_NAMED rows
   in value order, so a reason's name is its row's and a new reason without its row fails to build. */
#pragma once

#include <stddef.h>

#include "pb/base/pb_named_value.h"
#include "pb/sys/pb_abort.h"

namespace ipc {

/* Row i holds reason i, from NONE (0) on, each name once. */
template <size_t N>
constexpr bool endReasonsOrdered(const pb::NamedValue (&table)[N])
{
    for (size_t i = 0; i < N; i++)
        if (table[i].value != (PB_INT)i) return false;
    return pb::named::namesUnique(table);
}

template <size_t N>
const char *endReasonName(const pb::NamedValue (&table)[N], PB_INT reason)
{
    PB_ASSERT(reason >= 0 && reason < (PB_INT)N);
    return table[reason].name;
}

}  // namespace ipc
