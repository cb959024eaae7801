/* The reader of "/proc/net/dev" lines on any text: never an abort; every name it gives came from
   one line, has no ':' and no leading white space. */
#include "in/nw/in_nw_kernel.h"
#include "in/nw/in_nw_kernel_private.h"
#include "in_fuzz_support.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_nlf_line_source.h"

namespace in_proc_net_dev_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("in");
    pbfuzz::setInput(data, size);
    auto text = pb::adopt(pbStringCreateFromUtf8((const char *)data, (PB_INT)size));
    auto nls = pb::adopt(pbNlfLineSourceCreateFromString(text.get(), PB_NLF_FLAG_LF));
    auto lines = pb::adopt(pbNlfLineSourceLineSource(nls.get()));
    auto names = pb::adopt(pbVectorCreate());
    in___NwKernelProcNetDevNames(lines.get(), names.ptr());
    PBFUZZ_CHECK(pbVectorLength(names.get()) <= pbLineSourceLinesRead(lines.get()));
    for (PB_INT i = 0; i < pbVectorLength(names.get()); i++) {
        auto name = pb::adopt(pbStringFrom(pbVectorObjAt(names.get(), i)));
        const PB_CHAR *chars = pbStringBacking(name.get());
        for (PB_INT c = 0; c < pbStringLength(name.get()); c++) PBFUZZ_CHECK(chars[c] != ':');
        PBFUZZ_CHECK(pbStringLength(name.get()) == 0 || (chars[0] != ' ' && chars[0] != '\t'));
    }
    return 0;
}

}  // namespace in_proc_net_dev_fuzz
