/* Terminal escaping of outside text: the result holds no C0 control but TAB and LF, no DEL and no
   C1 control, and reading its \xHH escapes back gives the input's code points unchanged. */
#include "fuzz_support.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "unix/term/unix_term.h"
#include "unix/term/unix_term_private.h"

namespace unix_term_escape_fuzz {

namespace {

bool control(PB_CHAR ch) { return (ch < 0x20 && ch != '\t' && ch != '\n') || (ch >= 0x7F && ch <= 0x9F); }

int hexValue(PB_CHAR ch)
{
    if (ch >= '0' && ch <= '9') return (int)(ch - '0');
    if (ch >= 'A' && ch <= 'F') return (int)(ch - 'A' + 10);
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("unix");
    pbfuzz::setInput(data, size);
    auto input = pb::adopt(pbStringCreateFromCstr((const char *)data, (PB_INT)size));
    auto output = pb::adopt(unix___TermEscape(input.get()));
    const PB_CHAR *in = pbStringBacking(input.get());
    const PB_CHAR *out = pbStringBacking(output.get());
    const PB_INT inLength = pbStringLength(input.get()), outLength = pbStringLength(output.get());

    for (PB_INT i = 0; i < outLength; i++) PBFUZZ_CHECK(!control(out[i]));
    PB_INT at = 0;
    for (PB_INT i = 0; i < inLength; i++) {
        if (!control(in[i])) {
            PBFUZZ_CHECK(at < outLength && out[at] == in[i]);
            at++;
            continue;
        }
        PBFUZZ_CHECK(at + 4 <= outLength && out[at] == '\\' && out[at + 1] == 'x');
        PBFUZZ_CHECK(hexValue(out[at + 2]) * 16 + hexValue(out[at + 3]) == (int)in[i]);
        at += 4;
    }
    PBFUZZ_CHECK(at == outLength);
    return 0;
}

}  // namespace unix_term_escape_fuzz
