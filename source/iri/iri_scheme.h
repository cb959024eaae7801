/* Schemes compare without regard to case; these functions take valid schemes only. */
#pragma once

#include "iri/iri_text_forms.h"
#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* A lower-cased copy. */
pbString *iriSchemeNormalize(pbString *scheme);
PB_INT iriSchemeCompare(pbString *schemeA, pbString *schemeB);
PB_BOOL iriSchemeEquals(pbString *schemeA, pbString *schemeB);
IRI___TEXT_FORMS_DECLARE(PB_BOOL, iriSchemeEquals, (pbString * schemeA))

PB_EXTERN_C_END
