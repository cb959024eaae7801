/* Encoding names: the enumeration and the two RFC 4648 name dictionaries the module start-up
   builds. */
#include "rfc/base/rfc_base_encoding.h"

#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"
#include "pb/runtime/pb_ref.h"
#include "rfc/rfc_private.h"

// Translates base encodings to and from text in two ways. The table feeds the enumeration, which
// handles the enumerant names, while two file-level dictionaries map the lower-case RFC names, one
// for each direction. Startup has to fill the dictionaries before either RFC name lookup runs, and
// after shutdown neither lookup may be called until startup has run again.
constexpr pb::NamedValue kEncodings[] = {
    PB_NAMED(RFC_BASE_ENCODING_BASE16), PB_NAMED(RFC_BASE_ENCODING_BASE32), PB_NAMED(RFC_BASE_ENCODING_BASE32HEX),
    PB_NAMED(RFC_BASE_ENCODING_BASE64), PB_NAMED(RFC_BASE_ENCODING_BASE64URL),
};
PB_ENUM_DEFINE(rfcBaseEncoding, rfc___BaseEncodingEnum, kEncodings, RFC_BASE_ENCODING_OK, enc);

namespace {

pbDict *toRfc4648Name = nullptr;    /* boxed encoding -> name */
pbDict *fromRfc4648Name = nullptr;  /* name -> boxed encoding */

// Files one pair under both keys, so the two dictionaries stay inverse to each other as long as
// entries go in only here.
void addName(rfcBaseEncoding enc, const char *name)
{
    auto value = pb::adopt(pbBoxedIntCreate(enc));
    auto text = pb::adopt(pbStringCreateFromAscii(name, -1));
    pbDictSetObjKey(&toRfc4648Name, pbBoxedIntObj(value.get()), pbStringObj(text.get()));
    pbDictSetObjKey(&fromRfc4648Name, pbStringObj(text.get()), pbBoxedIntObj(value.get()));
}

}  // namespace

void rfc___BaseEncodingNamesStartup(void)
{
    toRfc4648Name = pbDictCreate();
    fromRfc4648Name = pbDictCreate();
    addName(RFC_BASE_ENCODING_BASE16, "base16");
    addName(RFC_BASE_ENCODING_BASE32, "base32");
    addName(RFC_BASE_ENCODING_BASE32HEX, "base32hex");
    addName(RFC_BASE_ENCODING_BASE64, "base64");
    addName(RFC_BASE_ENCODING_BASE64URL, "base64url");
}

void rfc___BaseEncodingNamesShutdown(void)
{
    pbDictRelease(fromRfc4648Name);
    fromRfc4648Name = rfc___Invalid<pbDict>();
    pbDictRelease(toRfc4648Name);
    toRfc4648Name = rfc___Invalid<pbDict>();
}

extern "C" {

rfcBaseEncoding rfcBaseEncodingFromRfc4648Name(pbString *name)
{
    PB_ASSERT(name);
    auto value = pb::adopt(pbBoxedIntFrom(pbDictObjKey(fromRfc4648Name, pbStringObj(name))));
    // Zero is a real encoding (base16), so a missing name is told by the null box and not by the
    // value; the -1 returned fails RFC_BASE_ENCODING_OK.
    return value ? pbBoxedIntValue(value.get()) : -1;
}

pbString *rfcBaseEncodingToRfc4648Name(rfcBaseEncoding enc)
{
    PB_ASSERT(RFC_BASE_ENCODING_OK( enc ));
    return pbStringFrom(pbDictIntKey(toRfc4648Name, enc));
}

}  // extern "C"
