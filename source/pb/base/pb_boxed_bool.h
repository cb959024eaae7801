/* Boxed booleans: the two shared instances that stand for true and false wherever an object is
   needed. Creating one only takes a new reference. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbBoxedBool pbBoxedBool;

pbBoxedBool *pbBoxedBoolCreate(PB_BOOL value);
PB_BOOL pbBoxedBoolValue(pbBoxedBool *boxed);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_BOXED_BOOL, pbBoxedBool, pbBoxedBool);
