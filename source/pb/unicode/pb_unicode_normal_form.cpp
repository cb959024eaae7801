/* The normal-form enumeration and its names. */
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/unicode/pb_unicode_name_table.h"
#include "pb/unicode/pb_unicode_normalizer.h"

namespace {

using pb::unicode::NameEntry;
using pb::unicode::NameTable;

constexpr NameEntry kNames[] = {
    {0, "PB_UNICODE_NORMAL_FORM_C"},
    {1, "PB_UNICODE_NORMAL_FORM_KC"},
    {2, "PB_UNICODE_NORMAL_FORM_D"},
    {3, "PB_UNICODE_NORMAL_FORM_KD"},
};

NameTable names;

}  // namespace

extern "C" {

void pb___UnicodeNormalFormStartup(void) { names.build(kNames, 4, 4, true, false); }

void pb___UnicodeNormalFormShutdown(void) { names.release(); }

PB_INT pbUnicodeNormalFormFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    auto text = pb::retain(pbs);
    pbStringTrim(text.ptr());
    PB_INT value = names.find(text);
    if (value >= 0) return value;

    // A number (sign and base prefix as the formatter reads them) names the enumerant of that value.
    PB_INT consumed = 0;
    if (!pbStringScanInt(text, 0, -1, -1, &value, &consumed) || consumed != pbStringLength(text)) return -1;
    return PB_UNICODE_NORMAL_FORM_OK( value ) ? value : -1;
}

pbString *pbUnicodeNormalFormToString(PB_INT nf)
{
    PB_ASSERT(PB_UNICODE_NORMAL_FORM_OK( nf ));
    return names.at(nf);
}

}  // extern "C"
