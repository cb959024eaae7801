/* The last segment of an IRI's path as its file name: read, delete, replace, add a suffix or a
   prefix. A valid file name, suffix or prefix is one whole isegment (the empty text included). */
#pragma once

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

/* The UTF-8 (Cstr) and wide (Wcstr) text forms of the functions above. */
void iriFileNameSetCstr(pbString **iri, const char *text, PB_INT length);
void iriFileNameSetWcstr(pbString **iri, const PB_CHAR *text, PB_INT length);
void iriFileNameSetSuffixCstr(pbString **iri, const char *text, PB_INT length);
void iriFileNameSetSuffixWcstr(pbString **iri, const PB_CHAR *text, PB_INT length);
void iriFileNameAppendSuffixCstr(pbString **iri, const char *text, PB_INT length);
void iriFileNameAppendSuffixWcstr(pbString **iri, const PB_CHAR *text, PB_INT length);
void iriFileNameSetPrefixCstr(pbString **iri, const char *text, PB_INT length);
void iriFileNameSetPrefixWcstr(pbString **iri, const PB_CHAR *text, PB_INT length);
void iriFileNamePrependPrefixCstr(pbString **iri, const char *text, PB_INT length);
void iriFileNamePrependPrefixWcstr(pbString **iri, const PB_CHAR *text, PB_INT length);
PB_BOOL iriFileNameOkCstr(const char *text, PB_INT length);
PB_BOOL iriFileNameOkWcstr(const PB_CHAR *text, PB_INT length);
PB_BOOL iriFileNameSuffixOkCstr(const char *text, PB_INT length);
PB_BOOL iriFileNameSuffixOkWcstr(const PB_CHAR *text, PB_INT length);
PB_BOOL iriFileNamePrefixOkCstr(const char *text, PB_INT length);
PB_BOOL iriFileNamePrefixOkWcstr(const PB_CHAR *text, PB_INT length);

PB_EXTERN_C_END
