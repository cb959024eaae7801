/* Thread priority names. The table is a plain constant; parsing follows the enumeration rules:
   white space around the text is ignored, then an exact name or a defined value as a number. */
#include "pb/exec/pb_thread_priority.h"

#include <string_view>

#include "pb/base/pb_string.h"

namespace {

constexpr std::string_view kNames[] = {
    "PB_THREAD_PRIORITY_IDLE", "PB_THREAD_PRIORITY_LOWEST",  "PB_THREAD_PRIORITY_LOW",
    "PB_THREAD_PRIORITY_NORMAL", "PB_THREAD_PRIORITY_HIGH", "PB_THREAD_PRIORITY_HIGHEST",
    "PB_THREAD_PRIORITY_CRITICAL",
};
constexpr PB_INT kCount = sizeof kNames / sizeof kNames[0];

bool isWhiteSpace(PB_CHAR c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool equals(const PB_CHAR *chars, PB_INT length, std::string_view name)
{
    if (length != (PB_INT)name.size()) return false;
    for (PB_INT i = 0; i < length; i++)
        if (chars[i] != (unsigned char)name[i]) return false;
    return true;
}

/* A whole text of digits, with an optional sign and "0x" prefix; -1 for anything else. */
PB_INT scanNumber(const PB_CHAR *chars, PB_INT length)
{
    PB_INT i = 0;
    bool negative = false;
    if (i < length && (chars[i] == '+' || chars[i] == '-')) negative = chars[i++] == '-';
    PB_INT base = 10;
    if (i + 1 < length && chars[i] == '0' && (chars[i + 1] == 'x' || chars[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == length) return -1;
    PB_INT value = 0;
    for (; i < length; i++) {
        PB_CHAR c = chars[i];
        PB_INT digit = c >= '0' && c <= '9' ? c - '0'
                       : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                       : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                             : -1;
        if (digit < 0 || digit >= base) return -1;
        if (value > kCount) return -1;  // no defined value is this large
        value = value * base + digit;
    }
    return negative ? -value : value;
}

}  // namespace

extern "C" {

void pb___ThreadPriorityStartup(void) {}
void pb___ThreadPriorityShutdown(void) {}

PB_INT pbThreadPriorityFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    const PB_CHAR *chars = pbStringBacking(pbs);
    PB_INT begin = 0, end = pbStringLength(pbs);
    while (begin < end && isWhiteSpace(chars[begin])) begin++;
    while (end > begin && isWhiteSpace(chars[end - 1])) end--;
    for (PB_INT value = 0; value < kCount; value++)
        if (equals(chars + begin, end - begin, kNames[value])) return value;
    PB_INT value = scanNumber(chars + begin, end - begin);
    return PB_THREAD_PRIORITY_OK(value) ? value : -1;
}

pbString *pbThreadPriorityToString(PB_INT prio)
{
    PB_ASSERT(PB_THREAD_PRIORITY_OK( prio ));
    return pbStringCreateFromCstr(kNames[prio].data(), (PB_INT)kNames[prio].size());
}

}  // extern "C"
