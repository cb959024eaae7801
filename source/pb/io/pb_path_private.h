/* The internal functions of pb_path.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/io/pb_path.h"

PB_EXTERN_C_BEGIN

PB_INT pb___PathCompFunc(pbObj *objA, pbObj *objB);
pbString *pb___PathToStringFunc(pbObj *obj);

PB_EXTERN_C_END
