/* The ar reader on any bytes: an archive exactly when the input opens with the global header,
   and no member's data beyond the input: the members' data together fit in what follows the
   header and their headers, each member's data stands in the input, and every identifier and
   index leads to its member. */
#include <string.h>

#include "fuzz_support.h"
#include "pb/io/pb_buffer_byte_source.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/misc/zna_admin_ar.h"

namespace zna_ar_read_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("zna_admin");
    pbfuzz::setInput(data, size);
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto bufferSource = pb::adopt(pbBufferByteSourceCreate(buffer.get()));
    auto source = pb::adopt(pbBufferByteSourceByteSource(bufferSource.get()));
    auto ar = pb::adopt(znaAdminArTryCreateFromByteSource(source.get(), nullptr));
    PBFUZZ_CHECK((bool)ar == (size >= 8 && memcmp(data, "!<arch>\n", 8) == 0));
    if (!ar) return 0;
    const PB_INT length = znaAdminArLength(ar.get());
    auto names = pb::adopt(znaAdminArFileNames(ar.get()));
    auto files = pb::adopt(znaAdminArFiles(ar.get()));
    PBFUZZ_CHECK(pbVectorLength(names.get()) == length && pbVectorLength(files.get()) == length);
    PB_INT total = 0;
    for (PB_INT i = 0; i < length; i++) {
        auto file = pb::adopt(znaAdminArFileAt(ar.get(), i));
        auto name = pb::adopt(pbStringFrom(pbVectorObjAt(names.get(), i)));
        PBFUZZ_CHECK(pbStringEquals(pb::adopt(znaAdminArFileIdentifier(file.get())).get(), name.get()));
        PBFUZZ_CHECK(pb::adopt(znaAdminArFileByName(ar.get(), name.get())).get() == file.get());
        if (i > 0)
            PBFUZZ_CHECK(pbStringCompare(pb::adopt(pbStringFrom(pbVectorObjAt(names.get(), i - 1))).get(), name.get()) <
                         0);
        auto bytes = pb::adopt(znaAdminArFileData(file.get()));
        const PB_INT n = pbBufferLength(bytes.get());
        PBFUZZ_CHECK(n == znaAdminArFileSize(file.get()));
        total += n;
        PBFUZZ_CHECK(n == 0 || memmem(data + 8 + 60, size - 8 - 60, pbBufferBacking(bytes.get()), (size_t)n));
    }
    // Each member read took its 60-byte header from the input as well.
    PBFUZZ_CHECK(total + length * 60 + 8 <= (PB_INT)size);
    return 0;
}

}  // namespace zna_ar_read_fuzz
