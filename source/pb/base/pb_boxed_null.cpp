/* The boxed null: made once at start-up, printed as "null". */
#include "pb/base/pb_boxed_null.h"
#include "pb/base/pb_boxed_null_private.h"

#include "pb/base/pb_string.h"
#include "pb/pb_private.h"

namespace {

// The startup call creates the object with one reference, which this pointer owns until shutdown;
// callers get further references to the same object.
pbBoxedNull *globalNull = nullptr;

pbString *boxedNullToString(pbObj *) { return pbStringCreateFromCstr("null", -1); }

}  // namespace

PB_TYPE_DEFINE(pb, PB_BOXED_NULL, pbBoxedNull, pbBoxedNull, nullptr, nullptr, boxedNullToString);

extern "C" {

void pb___BoxedNullStartup(void)
{
    globalNull = pbBoxedNullCreateObj();
}

void pb___BoxedNullShutdown(void)
{
    if (globalNull) pbBoxedNullRelease(globalNull);
    // Cleared so that a later pbBoxedNullCreate meets its assertion instead of a stale pointer.
    globalNull = nullptr;
}

pbBoxedNull *pbBoxedNullCreate(void)
{
    PB_ASSERT(globalNull);
    return pbBoxedNullRetain(globalNull);
}

}  // extern "C"
