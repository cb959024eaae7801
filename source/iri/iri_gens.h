/* The parts of an IRI kept as a plain string: each call finds its part afresh with the grammar's
   recognisers, then reads, tests, deletes, replaces or validates it. Mutators take the caller's
   variable and replace its string (copy on write); getters return new references. */
#pragma once

#include "iri/iri_text_forms.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

#define IRI_GENS_PART_IRI ((PB_INT)0)
#define IRI_GENS_PART_SCHEME ((PB_INT)1)
#define IRI_GENS_PART_HIER ((PB_INT)2)
#define IRI_GENS_PART_AUTHORITY ((PB_INT)3)
#define IRI_GENS_PART_USERINFO ((PB_INT)4)
#define IRI_GENS_PART_HOST ((PB_INT)5)
#define IRI_GENS_PART_PORT ((PB_INT)6)
#define IRI_GENS_PART_PATH ((PB_INT)7)
#define IRI_GENS_PART_QUERY ((PB_INT)8)
#define IRI_GENS_PART_FRAGMENT ((PB_INT)9)
#define IRI_GENS_PART_OPAQUE ((PB_INT)10)
#define IRI_GENS_PART_OK(part) ((part) >= 0 && (part) <= 10)

/* The parts whose value is a text, as (Name, ENUMERANT); the port also has a number form. */
#define IRI___GENS_TEXT_PARTS(X)                                                                   \
    X(Iri, IRI)                                                                                    \
    X(Scheme, SCHEME)                                                                              \
    X(Hier, HIER)                                                                                  \
    X(Authority, AUTHORITY)                                                                        \
    X(UserInfo, USERINFO)                                                                          \
    X(Host, HOST)                                                                                  \
    X(Path, PATH)                                                                                  \
    X(Query, QUERY)                                                                                \
    X(Fragment, FRAGMENT)                                                                          \
    X(Opaque, OPAQUE)
#define IRI___GENS_PARTS(X) IRI___GENS_TEXT_PARTS(X) X(Port, PORT)

/* Reading: null (or false) when the part is absent; the empty string when only its delimiter is there. */
pbString *iriGensPart(pbString *iri, PB_INT part);
PB_BOOL iriGensHasPart(pbString *iri, PB_INT part);
#define IRI___GENS_DECLARE_GET(Name, NAME) pbString *iriGens##Name(pbString *iri);
#define IRI___GENS_DECLARE_HAS(Name, NAME) PB_BOOL iriGensHas##Name(pbString *iri);
IRI___GENS_TEXT_PARTS(IRI___GENS_DECLARE_GET)
IRI___GENS_PARTS(IRI___GENS_DECLARE_HAS)

/* The port as a number; -1 when absent, empty or too large. */
PB_INT iriGensPort(pbString *iri);
/* The path split at every "/", empty segments kept; an empty vector when there is no path. */
pbVector *iriGensPathVector(pbString *iri);
PB_BOOL iriGensIsPathAbsolute(pbString *iri);
PB_BOOL iriGensIsPathEndingWithSolidus(pbString *iri);
pbString *iriGensPartToString(PB_INT part);

/* True when value is not empty and the part's rule accepts all of it. */
PB_BOOL iriGensValidatePart(PB_INT part, pbString *value);
IRI___TEXT_FORMS_DECLARE(PB_BOOL, iriGensValidatePart, (PB_INT part))

/* Changing. */
void iriGensDelPart(pbString **iri, PB_INT part);
#define IRI___GENS_DECLARE_DEL(Name, NAME) void iriGensDel##Name(pbString **iri);
IRI___GENS_PARTS(IRI___GENS_DECLARE_DEL)
/* Keeps only the IRI itself: no leading white space, no unrecognised rest; null when none is found. */
void iriGensDelSurrounding(pbString **iri);
void iriGensEnsurePathAbsolute(pbString **iri);
void iriGensEnsureAuthority(pbString **iri);
void iriGensEnsurePathEndingWithSolidus(pbString **iri);

/* A null or empty value deletes the part; any other value must pass iriGensValidatePart. */
void iriGensSetPart(pbString **iri, PB_INT part, pbString *value);
IRI___TEXT_FORMS_DECLARE(void, iriGensSetPart, (pbString * *iri, PB_INT part))
#define IRI___GENS_DECLARE_SET(Name, NAME)                                                         \
    void iriGensSet##Name(pbString **iri, pbString *value);                                        \
    IRI___TEXT_FORMS_DECLARE(void, iriGensSet##Name, (pbString * *iri))
IRI___GENS_TEXT_PARTS(IRI___GENS_DECLARE_SET)
void iriGensSetPort(pbString **iri, PB_INT value);
/* Joins the segments with "/", optionally making the path absolute and ending it with "/". */
void iriGensSetPathVector(pbString **iri, pbVector *vec, PB_BOOL absolute, PB_BOOL trailingSolidus);

PB_EXTERN_C_END
