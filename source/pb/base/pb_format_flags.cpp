/* Format flags: normalisation and the text form (names joined by "|").
   The names live in a constant table in bit order; the start-up hooks have nothing to build. */
#include "pb/base/pb_format_flags.h"

#include <string.h>

#include <string_view>

#include "pb/base/pb_format.h"
#include "pb/base/pb_format_private.h"

namespace {

/* Slot i names bit i. */
constexpr const char *kFlagNames[] = {
    "PB_FORMAT_FLAG_LEFTALIGN",    "PB_FORMAT_FLAG_ZEROPAD",     "PB_FORMAT_FLAG_NOSIGN",
    "PB_FORMAT_FLAG_PLUSPOS",      "PB_FORMAT_FLAG_BLANKPOS",    "PB_FORMAT_FLAG_UPPERCASE",
    "PB_FORMAT_FLAG_BASEMNEMONIC", "PB_FORMAT_FLAG_BASENUMERIC", "PB_FORMAT_FLAG_BASEDECIMAL",
};
constexpr int kFlagCount = sizeof kFlagNames / sizeof kFlagNames[0];
static_assert(((pbFormatFlags)1 << kFlagCount) - 1 == PB_FORMAT_FLAGS_ALL);

constexpr bool namesDistinct()
{
    for (int i = 0; i < kFlagCount; i++)
        for (int j = i + 1; j < kFlagCount; j++)
            if (std::string_view(kFlagNames[i]) == kFlagNames[j]) return false;
    return true;
}
static_assert(namesDistinct(), "a flag name is defined twice");

bool charsEqualAscii(const PB_CHAR *chars, PB_INT length, const char *text)
{
    PB_INT i = 0;
    for (; i < length; i++)
        if (!text[i] || chars[i] != (unsigned char)text[i]) return false;
    return text[i] == 0;
}

/* One "|"-separated part of the text, white space trimmed. */
pbFormatFlags parsePart(const PB_CHAR *chars, PB_INT length)
{
    while (length > 0 && pb::format::isWhiteSpace(chars[0])) chars++, length--;
    while (length > 0 && pb::format::isWhiteSpace(chars[length - 1])) length--;
    for (int bit = 0; bit < kFlagCount; bit++)
        if (charsEqualAscii(chars, length, kFlagNames[bit])) return (pbFormatFlags)1 << bit;
    PB_INT number, consumed;
    if (!pbFormatTryDecodeIntChars(chars, length, -1, &number, &consumed)) return 0;
    // A whole-part number keeps only named bits; a number followed by other text counts as read.
    return consumed == length ? number & PB_FORMAT_FLAGS_ALL : number;
}

}  // namespace

extern "C" {

void pb___FormatFlagsStartup(void) {}
void pb___FormatFlagsShutdown(void) {}

pbFormatFlags pbFormatFlagsNormalize(pbFormatFlags flags)
{
    flags &= PB_FORMAT_FLAGS_ALL;
    if (flags & PB_FORMAT_FLAG_LEFTALIGN) flags &= ~PB_FORMAT_FLAG_ZEROPAD;
    if (flags & PB_FORMAT_FLAG_NOSIGN) flags &= ~(PB_FORMAT_FLAG_PLUSPOS | PB_FORMAT_FLAG_BLANKPOS);
    if (flags & PB_FORMAT_FLAG_PLUSPOS) flags &= ~PB_FORMAT_FLAG_BLANKPOS;
    if (flags & PB_FORMAT_FLAG_BASEMNEMONIC) flags &= ~PB_FORMAT_FLAG_BASENUMERIC;
    return flags;
}

pbFormatFlags pbFormatFlagsFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    const PB_CHAR *chars = pbStringBacking(pbs);
    const PB_INT length = pbStringLength(pbs);
    pbFormatFlags flags = 0;
    PB_INT start = 0;
    for (PB_INT i = 0; i <= length; i++) {
        if (i < length && chars[i] != '|') continue;
        flags |= parsePart(chars + start, i - start);
        start = i + 1;
    }
    return pbFormatFlagsNormalize(flags);
}

pbString *pbFormatFlagsToString(pbFormatFlags flags)
{
    flags = pbFormatFlagsNormalize(flags);
    pb::format::Sink sink;
    for (int bit = 0; bit < kFlagCount; bit++) {
        if (!(flags & ((pbFormatFlags)1 << bit))) continue;
        if (sink.length()) sink.push('|');
        sink.appendAscii(kFlagNames[bit], (PB_INT)strlen(kFlagNames[bit]));
    }
    return sink.toString();
}

}  // extern "C"
