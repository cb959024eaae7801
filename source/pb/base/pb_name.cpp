/* Name rules, checked code point by code point. */
#include "pb/base/pb_name.h"

#include "pb/base/pb_string.h"

namespace {

// Decides whether a string is a valid upper-case or camel-case name in one pass over its code
// points; only ASCII letters, digits and underscores can pass. Both scanners accept a run of three
// underscores at most once, as the private marker, and only if the caller allows it. A private
// name is therefore one that passes with the marker allowed and fails without it.
bool isUpper(PB_CHAR c) { return c >= 'A' && c <= 'Z'; }
bool isLower(PB_CHAR c) { return c >= 'a' && c <= 'z'; }
bool isDigit(PB_CHAR c) { return c >= '0' && c <= '9'; }

/* Length of the run of "_" starting at i. */
PB_INT underscores(const PB_CHAR *s, PB_INT n, PB_INT i)
{
    PB_INT j = i;
    while (j < n && s[j] == '_') j++;
    return j - i;
}

bool upperCaseOk(const PB_CHAR *s, PB_INT n, bool allowPrivate)
{
    if (n == 0 || !isUpper(s[0])) return false;
    PB_INT separators = 0;
    bool marker = false;
    for (PB_INT i = 0; i < n;) {
        if (isUpper(s[i]) || isDigit(s[i])) {
            i++;
            continue;
        }
        if (s[i] != '_') return false;
        PB_INT run = underscores(s, n, i);
        // The marker must be the first or second separator: "AB_CD___EF" passes, "A_B_C___D" does
        // not.
        bool isMarker = run == 3 && allowPrivate && !marker && separators < 2;
        if (run != 1 && !isMarker) return false;
        marker = marker || isMarker;
        separators++;
        i += run;
        if (i == n) return false;  // nothing may end in a separator
    }
    return true;
}

bool camelCaseOk(const PB_CHAR *s, PB_INT n, bool allowPrivate)
{
    if (n == 0 || !isLower(s[0])) return false;
    PB_INT uppers = 0;
    bool marker = false;
    for (PB_INT i = 0; i < n;) {
        if (isLower(s[i]) || isDigit(s[i])) {
            i++;
        } else if (isUpper(s[i])) {
            uppers++;
            i++;
        } else if (s[i] == '_') {
            // At most one upper-case letter may precede the marker: "pbFoo___Bar" passes,
            // "pbFooBar___Baz" does not.
            if (!allowPrivate || marker || underscores(s, n, i) != 3 || uppers > 1) return false;
            marker = true;
            i += 3;
            // The end is tested before s[i] is read. The upper-case letter is left for the next
            // round to consume.
            if (i == n || !isUpper(s[i])) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

PB_BOOL pbNameUpperCaseOk(pbString *pbs, PB_BOOL allowPrivate)
{
    PB_ASSERT(pbs);
    return upperCaseOk(pbStringBacking(pbs), pbStringLength(pbs), allowPrivate);
}

PB_BOOL pbNameCamelCaseOk(pbString *pbs, PB_BOOL allowPrivate)
{
    PB_ASSERT(pbs);
    return camelCaseOk(pbStringBacking(pbs), pbStringLength(pbs), allowPrivate);
}

PB_BOOL pbNameOk(pbString *pbs, PB_BOOL allowPrivate)
{
    return pbNameUpperCaseOk(pbs, allowPrivate) || pbNameCamelCaseOk(pbs, allowPrivate);
}

PB_BOOL pbNamePrivate(pbString *pbs)
{
    PB_ASSERT(pbNameOk( pbs, PB_TRUE ));
    return !pbNameOk(pbs, PB_FALSE);
}

}  // extern "C"
