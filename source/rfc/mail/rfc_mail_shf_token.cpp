/* Mail header tokens: creation with escaping, classification of raw forms, unescaped values. */
#include "rfc/mail/rfc_mail_shf_token.h"

#include <vector>

#include "pb/runtime/pb_ref.h"
#include "rfc/mail/rfc_mail_char.h"
#include "rfc/rfc_private.h"

// Represents one token as a type and its exact header text. The functions that take plain text add
// delimiters and backslashes, while the raw form is accepted as it stands and
// rfc___MailShfTokenClassify derives its type. These paths meet in create, which takes over one
// reference to the string that tokenFree later gives back. The unescaped value is not stored but
// worked out from the raw text on each request.
struct rfcMailShfToken {
    pbObj obj;
    PB_INT type;
    pbString *rawValue;
};

PB_TYPE_CREATE_DECLARE(rfcMailShfToken, rfcMailShfToken);

namespace {

void tokenFree(pbObj *obj)
{
    rfcMailShfToken *token = rfcMailShfTokenFrom(obj);
    pbStringRelease(token->rawValue);
}

/* Adopts rawValue. */
rfcMailShfToken *create(PB_INT type, pbString *rawValue)
{
    auto *token = rfcMailShfTokenCreateObj();
    token->type = type;
    token->rawValue = rawValue;
    return token;
}

bool needsEscape(PB_CHAR ch)
{
    // Specials include the backslash and every delimiter, so escaped text can neither close its
    // token early nor start an escape of its own.
    return rfc___MailCharIsCr(ch) || rfc___MailCharIsLf(ch) || rfc___MailCharIsSpecial(ch);
}

/* The text between open and close with a "\" before every CR, LF and special. */
pbString *delimited(PB_CHAR open, pbString *text, PB_CHAR close)
{
    const PB_CHAR *chs = pbStringBacking(text);
    const PB_INT length = pbStringLength(text);
    std::vector<PB_CHAR> raw;
    // In the worst case each character gains a backslash, and the two delimiters come on top. The
    // text a.b needs six characters in quotes, "a\.b", of the eight reserved.
    raw.reserve((size_t)length * 2 + 2);
    raw.push_back(open);
    for (PB_INT i = 0; i < length; i++) {
        if (needsEscape(chs[i])) raw.push_back('\\');
        raw.push_back(chs[i]);
    }
    raw.push_back(close);
    return pbStringCreateFromCharsCopy(raw.data(), (PB_INT)raw.size());
}

/* Scans the inner characters of a delimited raw form; false when the form is broken. */
bool innerWellQuoted(const PB_CHAR *chs, PB_INT length, PB_CHAR open, PB_CHAR close, bool nests)
{
    PB_INT depth = 0;
    // The first and last characters are left out because the caller has already matched them as
    // delimiters.
    for (PB_INT i = 1; i < length - 1; i++) {
        const PB_CHAR ch = chs[i];
        if (ch == '\\') {
            // A backslash here would escape the closing delimiter. In the four characters "a\" it
            // stands at index 2, which is length - 2, so the form is broken.
            if (i == length - 2) return false;
            i++;
        } else if (nests && ch == open) {
            depth++;
        } else if (nests && ch == close) {
            // This close would end the comment before its last character: (a)(b) fails at index 2,
            // since it is two comments and not one.
            if (depth == 0) return false;
            depth--;
        } else if (ch == open || ch == close) {
            // Without nesting, a bare delimiter of either kind is an error, so [a[b] is no domain
            // literal.
            return false;
        }
    }
    // An inner comment left open also breaks the form: ((a) ends the scan with depth 1.
    return depth == 0;
}

}  // namespace

PB_INT rfc___MailShfTokenClassify(const PB_CHAR *chs, PB_INT length)
{
    if (length == 1 && rfc___MailCharIsSpecial(chs[0])) return RFC_MAIL_SHF_TOKEN_TYPE_SPECIAL;
    if (length >= 2) {
        const PB_CHAR first = chs[0], last = chs[length - 1];
        if (first == '"' && last == '"' && innerWellQuoted(chs, length, '"', '"', false))
            return RFC_MAIL_SHF_TOKEN_TYPE_QUOTED_STRING;
        if (first == '[' && last == ']' && innerWellQuoted(chs, length, '[', ']', false))
            return RFC_MAIL_SHF_TOKEN_TYPE_DOMAIN_LITERAL;
        if (first == '(' && last == ')' && innerWellQuoted(chs, length, '(', ')', true))
            return RFC_MAIL_SHF_TOKEN_TYPE_COMMENT;
    }
    // A broken delimited form of two or more characters gets past this test, and its first
    // character, being a special, makes the loop below return -1.
    if (length < 1) return -1;
    for (PB_INT i = 0; i < length; i++)
        if (rfc___MailCharIsSpecial(chs[i]) || rfc___MailCharIsSpace(chs[i]) || rfc___MailCharIsCtl(chs[i])) return -1;
    return RFC_MAIL_SHF_TOKEN_TYPE_ATOM;
}

PB_TYPE_DEFINE(rfc, RFC_MAIL_SHF_TOKEN, rfcMailShfToken, rfcMailShfToken, tokenFree, nullptr, nullptr);

extern "C" {

rfcMailShfToken *rfcMailShfTokenCreateSpecial(PB_CHAR special)
{
    PB_ASSERT(rfc___MailCharIsSpecial( special ));
    return create(RFC_MAIL_SHF_TOKEN_TYPE_SPECIAL, pbStringCreateFromCharsCopy(&special, 1));
}

rfcMailShfToken *rfcMailShfTokenCreateAtomOrQuotedString(pbString *text)
{
    PB_ASSERT(text);
    const PB_CHAR *chs = pbStringBacking(text);
    const PB_INT length = pbStringLength(text);
    // An atom needs at least one character, so empty text becomes the quoted string "".
    bool quote = length == 0;
    for (PB_INT i = 0; i < length && !quote; i++)
        quote = needsEscape(chs[i]) || rfc___MailCharIsCtl(chs[i]) || rfc___MailCharIsSpace(chs[i]);
    // Nothing needs escaping, so the raw form equals the text and the token shares the string by
    // taking a reference.
    if (!quote) return create(RFC_MAIL_SHF_TOKEN_TYPE_ATOM, pbStringRetain(text));
    return create(RFC_MAIL_SHF_TOKEN_TYPE_QUOTED_STRING, delimited('"', text, '"'));
}

rfcMailShfToken *rfcMailShfTokenCreateComment(pbString *text)
{
    PB_ASSERT(text);
    // Parentheses in the text are escaped like other specials, so the result never contains a
    // nested comment.
    return create(RFC_MAIL_SHF_TOKEN_TYPE_COMMENT, delimited('(', text, ')'));
}

rfcMailShfToken *rfcMailShfTokenCreateRawValue(pbString *rawValue)
{
    PB_ASSERT(rawValue);
    const PB_INT type = rfc___MailShfTokenClassify(pbStringBacking(rawValue), pbStringLength(rawValue));
    PB_ASSERT_MSG("raw value is no token", type >= 0);
    return create(type, pbStringRetain(rawValue));
}

PB_INT rfcMailShfTokenType(rfcMailShfToken *token)
{
    PB_ASSERT(token);
    return token->type;
}

pbString *rfcMailShfTokenRawValue(rfcMailShfToken *token)
{
    PB_ASSERT(token);
    // The caller gets a reference of its own and must release it.
    return pbStringRetain(token->rawValue);
}

pbString *rfcMailShfTokenValue(rfcMailShfToken *token)
{
    PB_ASSERT(token);
    // These types have no delimiters or escapes; even a lone backslash token is its own value.
    if (token->type == RFC_MAIL_SHF_TOKEN_TYPE_SPECIAL || token->type == RFC_MAIL_SHF_TOKEN_TYPE_ATOM)
        return pbStringRetain(token->rawValue);
    const PB_CHAR *chs = pbStringBacking(token->rawValue);
    const PB_INT length = pbStringLength(token->rawValue);
    std::vector<PB_CHAR> value;
    value.reserve((size_t)length);
    for (PB_INT i = 1; i < length - 1; i++) {
        // The character after a backslash is taken literally. Creation ensures that a backslash is
        // never the last inner character, so this step cannot reach the closing delimiter.
        if (chs[i] == '\\') i++;
        value.push_back(chs[i]);
    }
    return pbStringCreateFromCharsCopy(value.data(), (PB_INT)value.size());
}

}  // extern "C"
