/* Boxed uniques: the default compare (by unique number) and text form make each one distinct. */
#include "pb/base/pb_boxed_unique.h"
#include "pb/base/pb_boxed_unique_private.h"

PB_TYPE_DEFINE(pb, PB_BOXED_UNIQUE, pbBoxedUnique, pbBoxedUnique, nullptr, nullptr, nullptr);

extern "C" pbBoxedUnique *pbBoxedUniqueCreate(void)
{
    return pbBoxedUniqueCreateObj();
}
