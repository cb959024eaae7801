/* Resource roots: the three directories of the running product that resource names live under. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define RES_ROOT_RES ((PB_INT)0)
#define RES_ROOT_STORAGE ((PB_INT)1)
#define RES_ROOT_TRACE ((PB_INT)2)

#define RES_ROOT_OK(root) ((root) >= 0 && (root) <= 2)

/* The root a name (or a number naming a root) stands for, or -1. */
PB_INT resRootFromString(pbString *pbs);
pbString *resRootToString(PB_INT root);
/* Only the product's resources are read-only. */
PB_BOOL resRootWritable(PB_INT root);

PB_EXTERN_C_END
