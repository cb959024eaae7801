/* Store files by path. */
#include "pb/io/pb_path_file_store.h"

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_encode.h"
#include "pb/base/pb_store_header.h"
#include "pb/io/pb_location.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_ref.h"

extern "C" {

// Moves a store between disk and memory as one complete buffer: reading takes a bounded regular
// file and then decodes it, writing encodes first and touches the file only once that has
// succeeded.
pbStore *pbPathFileReadStore(pbPath *path, pbStoreHeader **storeHeader)
{
    PB_ASSERT(path);
    // Done before the first early return, so a failed read cannot leave the caller with an earlier
    // header.
    if (storeHeader) pb::replace(storeHeader, (pbStoreHeader *)nullptr);
    auto buffer = pb::adopt(pb___PathFileReadRegularBuffer(path, PB___PATH_FILE_MAX_BYTES, nullptr));
    if (!buffer) return nullptr;
    auto location = pb::adopt(pbLocationCreateWithPath(path));
    return pbStoreTryDecode(buffer.get(), location.get(), storeHeader);
}

PB_BOOL pbPathFileWriteStore(pbPath *path, pbStore *store, pbStoreHeader *storeHeader)
{
    PB_ASSERT(path);
    PB_ASSERT(store);
    PB_ASSERT(storeHeader);
    auto buffer = pb::adopt(pbStoreEncode(store, storeHeader));
    if (!buffer) return PB_FALSE;
    return pbPathFileWriteBuffer(path, buffer.get());
}

}  // extern "C"
