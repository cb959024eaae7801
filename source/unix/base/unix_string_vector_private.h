/* A vector of strings as one C array of C strings and back, for the argv and envp of children. */
#pragma once

#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

/* One block from pbMemAlloc, freed whole with pbMemFree: n + 1 pointers (the last null), then the n
   strings as NUL-terminated UTF-8, packed in vector order. Every element must be a string. */
char **unix___StringVectorConvertToCArray(pbVector *vec);
/* One string per entry of a null-terminated array (null or empty: an empty vector). */
pbVector *unix___StringVectorConvertFromCArray(char *const *array);

PB_EXTERN_C_END
