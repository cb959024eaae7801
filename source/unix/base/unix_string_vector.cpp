/* String vectors to C string arrays and back: the strings are converted once, the sizes summed
   with overflow checks, and one block holds the pointers and the bytes they point at. */
#include "unix/base/unix_string_vector_private.h"

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"

extern "C" {

char **unix___StringVectorConvertToCArray(pbVector *vec)
{
    PB_ASSERT(vec);
    PB_ASSERT(pbVectorContainsOnly( vec, pbStringSort() ));

    const PB_INT length = pbVectorLength(vec);
    auto scratch = pb::adopt(pbVectorCreate());
    PB_INT sizeStrings = 0;
    for (PB_INT i = 0; i < length; i++) {
        PB_INT size = 0;
        char *bytes = pbStringConvertToCstr(pbStringFrom(pbVectorBacking(vec)[i]), PB_TRUE, &size);
        auto owned = pb::adopt(pbBufferCreateFromBytesUse(bytes, size));
        pbVectorAppendObj(scratch.ptr(), pbBufferObj(owned.get()));
        PB_ASSERT(PB_INT_ADD_OK( sizeStrings, size ));
        sizeStrings += size;
    }
    const PB_INT size = (PB_INT)sizeof(char *);
    PB_ASSERT(PB_INT_ADD_OK( length, 1 ));
    PB_ASSERT(PB_INT_MUL_OK( length + 1, size ));
    const PB_INT sizeArray = (length + 1) * size;
    PB_ASSERT(PB_INT_ADD_OK( sizeArray, sizeStrings ));

    char **array = (char **)pbMemAlloc(sizeArray + sizeStrings);
    char *position = (char *)array + sizeArray;
    for (PB_INT i = 0; i < length; i++) {
        pbBuffer *bytes = pbBufferFrom(pbVectorBacking(scratch.get())[i]);
        array[i] = position;
        pbMemCopy(position, pbBufferBacking(bytes), pbBufferLength(bytes));
        position += pbBufferLength(bytes);
    }
    array[length] = nullptr;
    return array;
}

pbVector *unix___StringVectorConvertFromCArray(char *const *array)
{
    auto vec = pb::adopt(pbVectorCreate());
    for (PB_INT i = 0; array && array[i]; i++)
        pbVectorAppendString(vec.ptr(), pb::adopt(pbStringCreateFromCstr(array[i], -1)).get());
    return vec.release();
}

}  // extern "C"
