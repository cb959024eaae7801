/* Boxed booleans: two shared instances made at start-up; false orders before true. */
#include "pb/base/pb_boxed_bool.h"
#include "pb/base/pb_boxed_bool_private.h"

#include "pb/base/pb_format.h"
#include "pb/pb_private.h"

namespace {

// Holds the one object for true and the one for false, which pbBoxedBoolCreate hands out with a
// new reference. pb___BoxedBoolStartup must run before the first create and pb___BoxedBoolShutdown
// after the last, since a create outside that span fails its assertion.
pbBoxedBool *globalTrue = nullptr;
pbBoxedBool *globalFalse = nullptr;

PB_INT boxedBoolCompare(pbObj *a, pbObj *b)
{
    int32_t x = ((pbBoxedBool *)a)->value, y = ((pbBoxedBool *)b)->value;
    return x < y ? -1 : x > y ? 1 : 0;
}

pbString *boxedBoolToString(pbObj *obj) { return pbFormatEncodeBool(((pbBoxedBool *)obj)->value, 0, 0); }

}  // namespace

PB_TYPE_DEFINE(pb, PB_BOXED_BOOL, pbBoxedBool, pbBoxedBool, nullptr, boxedBoolCompare, boxedBoolToString);

namespace {

pbBoxedBool *boxedBoolNew(int32_t value)
{
    auto *boxed = pbBoxedBoolCreateObj();
    boxed->value = value;
    return boxed;
}

}  // namespace

extern "C" {

void pb___BoxedBoolStartup(void)
{
    globalTrue = boxedBoolNew(1);
    globalFalse = boxedBoolNew(0);
}

void pb___BoxedBoolShutdown(void)
{
    PB_ASSERT(globalTrue);
    PB_ASSERT(globalFalse);
    // Gives up the references made at start-up; those handed out by pbBoxedBoolCreate remain their
    // holders' to release.
    pbBoxedBoolRelease(globalTrue);
    pbBoxedBoolRelease(globalFalse);
    globalTrue = globalFalse = nullptr;
}

pbBoxedBool *pbBoxedBoolCreate(PB_BOOL value)
{
    // A non-zero value picks the shared true, so 5 and 1 give the same object.
    pbBoxedBool *shared = value ? globalTrue : globalFalse;
    PB_ASSERT(shared);
    return pbBoxedBoolRetain(shared);
}

PB_BOOL pbBoxedBoolValue(pbBoxedBool *boxed)
{
    PB_ASSERT(boxed);
    return boxed->value ? PB_TRUE : PB_FALSE;
}

}  // extern "C"
