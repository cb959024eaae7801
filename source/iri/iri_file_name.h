/* The last segment of an IRI's path as its file name: read, delete, replace, add a suffix or a
   prefix. A valid file name, suffix or prefix is one whole isegment (the empty text included). */
#pragma once

#include "iri/iri_text_forms.h"
#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* Null when there is no path or the path ends with "/". */
pbString *iriFileName(pbString *iri);
/* Leaves the path ending with "/". */
void iriFileNameDel(pbString **iri);
void iriFileNameSet(pbString **iri, pbString *fileName);
/* Appends to the path unless it already ends with suffix. */
void iriFileNameSetSuffix(pbString **iri, pbString *suffix);
void iriFileNameAppendSuffix(pbString **iri, pbString *suffix);
/* Prepends to the file name unless it already begins with prefix. */
void iriFileNameSetPrefix(pbString **iri, pbString *prefix);
void iriFileNamePrependPrefix(pbString **iri, pbString *prefix);
PB_BOOL iriFileNameOk(pbString *fileName);
PB_BOOL iriFileNameSuffixOk(pbString *suffix);
PB_BOOL iriFileNamePrefixOk(pbString *prefix);

/* The functions above that take a text, as (result, name, leading parameters, leading arguments). */
#define IRI___FILE_NAME_TEXT_FUNCTIONS(X)                                                          \
    X(void, iriFileNameSet, (pbString * *iri), (iri))                                              \
    X(void, iriFileNameSetSuffix, (pbString * *iri), (iri))                                        \
    X(void, iriFileNameAppendSuffix, (pbString * *iri), (iri))                                     \
    X(void, iriFileNameSetPrefix, (pbString * *iri), (iri))                                        \
    X(void, iriFileNamePrependPrefix, (pbString * *iri), (iri))                                    \
    X(PB_BOOL, iriFileNameOk, (), ())                                                              \
    X(PB_BOOL, iriFileNameSuffixOk, (), ())                                                        \
    X(PB_BOOL, iriFileNamePrefixOk, (), ())

#define IRI___FILE_NAME_DECLARE_TEXT_FORMS(Ret, name, params, args) IRI___TEXT_FORMS_DECLARE(Ret, name, params)
IRI___FILE_NAME_TEXT_FUNCTIONS(IRI___FILE_NAME_DECLARE_TEXT_FORMS)

PB_EXTERN_C_END
