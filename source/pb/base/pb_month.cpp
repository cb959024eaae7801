/* Month names. */
#include "pb/base/pb_month.h"

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace {
// Converts months between numbers and English text. Parsing tries a trimmed, lower-case copy
// against the name table and only then reads it as a decimal number; printing indexes the
// capitalised table. Index m means month m + 1 in both tables, so their order must agree.
const char *const kNames[] = {"January", "February", "March",     "April",   "May",      "June",
                              "July",    "August",   "September", "October", "November", "December"};
const char *const kLower[][2] = {{"january", "jan"}, {"february", "feb"}, {"march", "mar"},     {"april", "apr"},
                                 {"may", "may"},     {"june", "jun"},     {"july", "jul"},      {"august", "aug"},
                                 {"september", "sep"}, {"october", "oct"}, {"november", "nov"}, {"december", "dec"}};
}  // namespace

extern "C" {

PB_INT pbMonthFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    // Trimming and lower-casing work in place, so they get a copy.
    pb::Ref<pbString> text = pb::adopt(pbStringCreateFrom(pbs));
    pbStringTrim(text.ptr());
    pbStringToLower(text.ptr());
    for (PB_INT m = 0; m < 12; m++)
        if (pbStringEqualsCstr(text.get(), kLower[m][0], -1) || pbStringEqualsCstr(text.get(), kLower[m][1], -1))
            return m + 1;
    PB_INT value = 0, consumed = 0;
    const PB_INT length = pbStringLength(text.get());
    // The number must span the whole text: "12x" gives -1, not 12. "13" scans but fails the range
    // check below.
    if (length == 0 || !pbStringScanInt(text.get(), 0, -1, 10, &value, &consumed) || consumed != length) return -1;
    return PB_MONTH_OK(value) ? value : -1;
}

pbString *pbMonthToString(PB_INT month)
{
    PB_ASSERT(PB_MONTH_OK( month ));
    return pbStringCreateFromCstr(kNames[month - 1], -1);
}

}  // extern "C"
