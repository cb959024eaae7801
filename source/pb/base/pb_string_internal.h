/* The string internals other libraries bind. */
#pragma once

#include <stdint.h>

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* A string of code points below U+0100 given one a byte, its text in the object's own block: one
   allocation and one pass, for text read as bytes (a command's output line). */
pbString *pb___StringCreateFromLatin1(const uint8_t *bytes, PB_INT length);

PB_EXTERN_C_END
