/* Normal form names. */
#include "pb/base/pb_enum.h"
#include "pb/pb_private.h"
#include "pb/unicode/pb_unicode_normal_form.h"

namespace {

// Pairs the normal form constants with their names for the enum macro, whose range check rejects
// negative values through its unsigned cast.
constexpr pb::NamedValue kNormalForms[] = {
    PB_NAMED(PB_UNICODE_NORMAL_FORM_C),
    PB_NAMED(PB_UNICODE_NORMAL_FORM_KC),
    PB_NAMED(PB_UNICODE_NORMAL_FORM_D),
    PB_NAMED(PB_UNICODE_NORMAL_FORM_KD),
};

}  // namespace

PB_ENUM_DEFINE(pbUnicodeNormalForm, pb___UnicodeNormalForm, kNormalForms, PB_UNICODE_NORMAL_FORM_OK, nf);
