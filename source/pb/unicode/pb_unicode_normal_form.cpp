/* The normal-form enumeration and its names, kept in an enumeration table built at start-up. */
#include "pb/base/pb_enum.h"
#include "pb/unicode/pb_unicode_normal_form.h"

namespace {
pbEnum *pb___UnicodeNormalFormEnum = nullptr;
}

extern "C" {

void pb___UnicodeNormalFormStartup(void)
{
    pb___UnicodeNormalFormEnum = pbEnumCreate();
    PB___ENUM_SET_ENUMERANT(pb___UnicodeNormalFormEnum, PB_UNICODE_NORMAL_FORM_C);
    PB___ENUM_SET_ENUMERANT(pb___UnicodeNormalFormEnum, PB_UNICODE_NORMAL_FORM_KC);
    PB___ENUM_SET_ENUMERANT(pb___UnicodeNormalFormEnum, PB_UNICODE_NORMAL_FORM_D);
    PB___ENUM_SET_ENUMERANT(pb___UnicodeNormalFormEnum, PB_UNICODE_NORMAL_FORM_KD);
}

void pb___UnicodeNormalFormShutdown(void)
{
    pbEnumRelease(pb___UnicodeNormalFormEnum);
    pb___UnicodeNormalFormEnum = nullptr;
}

PB_INT pbUnicodeNormalFormFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    return pbEnumParse(pb___UnicodeNormalFormEnum, pbs);
}

pbString *pbUnicodeNormalFormToString(PB_INT nf)
{
    PB_ASSERT(PB_UNICODE_NORMAL_FORM_OK( nf ));
    return pbEnumGenerate(pb___UnicodeNormalFormEnum, nf);
}

}  // extern "C"
