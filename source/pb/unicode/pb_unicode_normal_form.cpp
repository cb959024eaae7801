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

    // A plain decimal value names the enumerant of that value.
    const PB_INT length = pbStringLength(text);
    if (length == 0 || length > 18) return -1;
    value = 0;
    for (PB_INT i = 0; i < length; i++) {
        PB_CHAR ch = pbStringCharAt(text, i);
        if (ch < '0' || ch > '9') return -1;
        value = value * 10 + (ch - '0');
    }
    return PB_UNICODE_NORMAL_FORM_OK( value ) ? value : -1;
}

pbString *pbUnicodeNormalFormToString(PB_INT nf)
{
    PB_ASSERT(PB_UNICODE_NORMAL_FORM_OK( nf ));
    return names.at(nf);
}

}  // extern "C"
