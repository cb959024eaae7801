/* The parts of an IRI kept as a plain string: each call finds its part afresh with the grammar's
   recognisers, then reads, tests, deletes, replaces or validates it. Mutators take the caller's
   variable and replace its string (copy on write); getters return new references. */
#pragma once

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

/* Reading: null (or false) when the part is absent; the empty string when only its delimiter is there. */
pbString *iriGensPart(pbString *iri, PB_INT part);
PB_BOOL iriGensHasPart(pbString *iri, PB_INT part);
/* One part each; the text parts first, then the Has forms of all eleven. */
pbString *iriGensIri(pbString *iri);
pbString *iriGensScheme(pbString *iri);
pbString *iriGensHier(pbString *iri);
pbString *iriGensAuthority(pbString *iri);
pbString *iriGensUserInfo(pbString *iri);
pbString *iriGensHost(pbString *iri);
pbString *iriGensPath(pbString *iri);
pbString *iriGensQuery(pbString *iri);
pbString *iriGensFragment(pbString *iri);
pbString *iriGensOpaque(pbString *iri);
PB_BOOL iriGensHasIri(pbString *iri);
PB_BOOL iriGensHasScheme(pbString *iri);
PB_BOOL iriGensHasHier(pbString *iri);
PB_BOOL iriGensHasAuthority(pbString *iri);
PB_BOOL iriGensHasUserInfo(pbString *iri);
PB_BOOL iriGensHasHost(pbString *iri);
PB_BOOL iriGensHasPath(pbString *iri);
PB_BOOL iriGensHasQuery(pbString *iri);
PB_BOOL iriGensHasFragment(pbString *iri);
PB_BOOL iriGensHasOpaque(pbString *iri);
PB_BOOL iriGensHasPort(pbString *iri);

/* The port as a number; -1 when absent, empty or too large. */
PB_INT iriGensPort(pbString *iri);
/* The path split at every "/", empty segments kept; an empty vector when there is no path. */
pbVector *iriGensPathVector(pbString *iri);
PB_BOOL iriGensIsPathAbsolute(pbString *iri);
PB_BOOL iriGensIsPathEndingWithSolidus(pbString *iri);
pbString *iriGensPartToString(PB_INT part);

/* True when value is not empty and the part's rule accepts all of it. */
PB_BOOL iriGensValidatePart(PB_INT part, pbString *value);
PB_BOOL iriGensValidatePartCstr(PB_INT part, const char *text, PB_INT length);
PB_BOOL iriGensValidatePartWcstr(PB_INT part, const PB_CHAR *text, PB_INT length);

/* Changing. */
void iriGensDelPart(pbString **iri, PB_INT part);
void iriGensDelIri(pbString **iri);
void iriGensDelScheme(pbString **iri);
void iriGensDelHier(pbString **iri);
void iriGensDelAuthority(pbString **iri);
void iriGensDelUserInfo(pbString **iri);
void iriGensDelHost(pbString **iri);
void iriGensDelPath(pbString **iri);
void iriGensDelQuery(pbString **iri);
void iriGensDelFragment(pbString **iri);
void iriGensDelOpaque(pbString **iri);
void iriGensDelPort(pbString **iri);
/* Keeps only the IRI itself: no leading white space, no unrecognised rest; null when none is found. */
void iriGensDelSurrounding(pbString **iri);
void iriGensEnsurePathAbsolute(pbString **iri);
void iriGensEnsureAuthority(pbString **iri);
void iriGensEnsurePathEndingWithSolidus(pbString **iri);

/* A null or empty value deletes the part; any other value must pass iriGensValidatePart. */
void iriGensSetPart(pbString **iri, PB_INT part, pbString *value);
void iriGensSetPartCstr(pbString **iri, PB_INT part, const char *text, PB_INT length);
void iriGensSetPartWcstr(pbString **iri, PB_INT part, const PB_CHAR *text, PB_INT length);
void iriGensSetIri(pbString **iri, pbString *value);
void iriGensSetScheme(pbString **iri, pbString *value);
void iriGensSetHier(pbString **iri, pbString *value);
void iriGensSetAuthority(pbString **iri, pbString *value);
void iriGensSetUserInfo(pbString **iri, pbString *value);
void iriGensSetHost(pbString **iri, pbString *value);
void iriGensSetPath(pbString **iri, pbString *value);
void iriGensSetQuery(pbString **iri, pbString *value);
void iriGensSetFragment(pbString **iri, pbString *value);
void iriGensSetOpaque(pbString **iri, pbString *value);
void iriGensSetIriCstr(pbString **iri, const char *text, PB_INT length);
void iriGensSetIriWcstr(pbString **iri, const PB_CHAR *text, PB_INT length);
void iriGensSetSchemeCstr(pbString **iri, const char *text, PB_INT length);
void iriGensSetSchemeWcstr(pbString **iri, const PB_CHAR *text, PB_INT length);
void iriGensSetHierCstr(pbString **iri, const char *text, PB_INT length);
void iriGensSetHierWcstr(pbString **iri, const PB_CHAR *text, PB_INT length);
void iriGensSetAuthorityCstr(pbString **iri, const char *text, PB_INT length);
void iriGensSetAuthorityWcstr(pbString **iri, const PB_CHAR *text, PB_INT length);
void iriGensSetUserInfoCstr(pbString **iri, const char *text, PB_INT length);
void iriGensSetUserInfoWcstr(pbString **iri, const PB_CHAR *text, PB_INT length);
void iriGensSetHostCstr(pbString **iri, const char *text, PB_INT length);
void iriGensSetHostWcstr(pbString **iri, const PB_CHAR *text, PB_INT length);
void iriGensSetPathCstr(pbString **iri, const char *text, PB_INT length);
void iriGensSetPathWcstr(pbString **iri, const PB_CHAR *text, PB_INT length);
void iriGensSetQueryCstr(pbString **iri, const char *text, PB_INT length);
void iriGensSetQueryWcstr(pbString **iri, const PB_CHAR *text, PB_INT length);
void iriGensSetFragmentCstr(pbString **iri, const char *text, PB_INT length);
void iriGensSetFragmentWcstr(pbString **iri, const PB_CHAR *text, PB_INT length);
void iriGensSetOpaqueCstr(pbString **iri, const char *text, PB_INT length);
void iriGensSetOpaqueWcstr(pbString **iri, const PB_CHAR *text, PB_INT length);
void iriGensSetPort(pbString **iri, PB_INT value);
/* Joins the segments with "/", optionally making the path absolute and ending it with "/". */
void iriGensSetPathVector(pbString **iri, pbVector *vec, PB_BOOL absolute, PB_BOOL trailingSolidus);

PB_EXTERN_C_END
