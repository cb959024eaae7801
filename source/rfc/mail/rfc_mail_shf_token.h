/* Lexical tokens of a structured mail header field (specials, quoted strings, domain literals,
   comments, atoms). A token keeps its exact header form and gives its unescaped value; a token
   list is a pbVector of tokens. */
#pragma once

#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

typedef struct rfcMailShfToken rfcMailShfToken;

#define RFC_MAIL_SHF_TOKEN_TYPE_SPECIAL ((PB_INT)0)
#define RFC_MAIL_SHF_TOKEN_TYPE_QUOTED_STRING ((PB_INT)1)
#define RFC_MAIL_SHF_TOKEN_TYPE_DOMAIN_LITERAL ((PB_INT)2)
#define RFC_MAIL_SHF_TOKEN_TYPE_COMMENT ((PB_INT)3)
#define RFC_MAIL_SHF_TOKEN_TYPE_ATOM ((PB_INT)4)

rfcMailShfToken *rfcMailShfTokenCreateSpecial(PB_CHAR special);
rfcMailShfToken *rfcMailShfTokenCreateAtomOrQuotedString(pbString *text);
rfcMailShfToken *rfcMailShfTokenCreateComment(pbString *text);
/* The text must already have token form; the token holds the string itself. */
rfcMailShfToken *rfcMailShfTokenCreateRawValue(pbString *rawValue);

PB_INT rfcMailShfTokenType(rfcMailShfToken *token);
pbString *rfcMailShfTokenRawValue(rfcMailShfToken *token);
pbString *rfcMailShfTokenValue(rfcMailShfToken *token);

/* The tokens of a header text, or null when it is not well formed. */
pbVector *rfcMailShfTokenVectorTryDecode(pbString *text);
/* Header text of a token list; wrapLineLength -1 writes one line. */
pbString *rfcMailShfTokenVectorEncode(pbVector *vec, PB_INT wrapLineLength, PB_INT firstLineOffset);
void rfcMailShfTokenVectorDelComments(pbVector **vec);

PB_EXTERN_C_END

PB_TYPE_DECLARE(rfc, RFC_MAIL_SHF_TOKEN, rfcMailShfToken, rfcMailShfToken);
