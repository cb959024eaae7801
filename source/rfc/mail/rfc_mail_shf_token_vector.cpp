/* Token lists: splitting a header text into tokens, writing tokens back with spacing and
   folding, removing comments. */
#include <vector>

#include "pb/runtime/pb_ref.h"
#include "rfc/mail/rfc_mail_char.h"
#include "rfc/mail/rfc_mail_shf_token.h"
#include "rfc/rfc_private.h"

namespace {

// Turns header text into a vector of tokens and back. Decoding walks the text once, skips blanks
// and control characters between tokens, finds the end of delimited tokens with scanDelimited and
// creates a token from each piece. Encoding passes the raw values to a Writer, which tracks the
// column and folds, so spacing between tokens is made anew while the text of each token is kept.
// Removing comments builds a second vector and leaves the first one unedited.
bool betweenTokens(PB_CHAR ch) { return rfc___MailCharIsSpace(ch) || rfc___MailCharIsCtl(ch); }

/* End (exclusive) of the delimited token opened at start, or -1 when it is broken. */
PB_INT scanDelimited(const PB_CHAR *chs, PB_INT length, PB_INT start)
{
    const PB_CHAR open = chs[start];
    const PB_CHAR close = open == '"' ? '"' : open == '[' ? ']' : ')';
    PB_INT depth = 1;
    PB_INT j = start + 1;
    for (;;) {
        if (j >= length) return -1;
        const PB_CHAR ch = chs[j];
        if (ch == '\\') {
            // The closing delimiter must still follow the escaped character, so both have to lie
            // within the text: "\" alone is broken.
            if (j + 2 >= length) return -1;
            j += 2;
        } else if (rfc___MailCharIsCr(ch)) {
            // Only a folded line: CR LF and white space, with more to follow.
            if (j + 3 >= length || !rfc___MailCharIsLf(chs[j + 1]) || !rfc___MailCharIsLwsp(chs[j + 2])) return -1;
            j += 3;
        } else if (open == '(' && ch == '(') {
            depth++;
            j++;
        } else if (ch == close) {
            // Quoted strings and domain literals end at the first unescaped close. A comment ends
            // when depth falls to 0, so (a(b)c) goes 1, 2, 1, 0 and runs to its last character.
            if (open != '(' || --depth == 0) return j + 1;
            j++;
        } else if (open == '[' && ch == '[') {
            // innerWellQuoted rejects this form too; letting it through would trip the assertion
            // in rfcMailShfTokenCreateRawValue.
            return -1;
        } else {
            j++;
        }
    }
}

struct Writer {
    std::vector<PB_CHAR> out;
    // Characters on the current line so far, starting from the offset given by the caller.
    PB_INT cur;
    // Line length after which the next value is folded; -1 turns folding off.
    PB_INT wrap;

    /* Appends a raw value after a separator (a space unless it is the first), folding first when
       the line is already too long. */
    void put(pbString *raw, bool separate)
    {
        const PB_INT length = pbStringLength(raw);
        // The test looks at the line before raw is added, so wrap is a trigger and not a hard
        // limit. With wrap 10, a line at 8 still takes a value of 20 characters, and the value
        // after that starts a new line.
        if (wrap != -1 && cur > wrap) {
            out.insert(out.end(), {0x0D, 0x0A, 0x20});
            // The space after CR LF is the first character of the new line and also serves as the
            // separator.
            cur = 1;
        } else if (separate) {
            out.push_back(0x20);
            cur++;
        }
        const PB_CHAR *chs = pbStringBacking(raw);
        out.insert(out.end(), chs, chs + length);
        cur += length;
    }
};

bool isWord(PB_INT type)
{
    return type == RFC_MAIL_SHF_TOKEN_TYPE_ATOM || type == RFC_MAIL_SHF_TOKEN_TYPE_QUOTED_STRING;
}

/* Borrowed. */
rfcMailShfToken *tokenAt(pbVector *vec, PB_INT idx) { return rfcMailShfTokenFrom(pbVectorBacking(vec)[idx]); }

}  // namespace

extern "C" {

pbVector *rfcMailShfTokenVectorTryDecode(pbString *text)
{
    PB_ASSERT(text);
    const PB_CHAR *chs = pbStringBacking(text);
    const PB_INT length = pbStringLength(text);
    auto result = pb::adopt(pbVectorCreate());
    PB_INT i = 0;
    while (i < length) {
        const PB_CHAR ch = chs[i];
        if (betweenTokens(ch)) {
            i++;
            continue;
        }
        PB_INT end;
        if (ch == '"' || ch == '[' || ch == '(') {
            end = scanDelimited(chs, length, i);
            // One broken token rejects the whole text, and the tokens gathered so far go away with
            // result.
            if (end < 0) return nullptr;
        } else if (rfc___MailCharIsSpecial(ch)) {
            // A stray closing bracket or a backslash outside a delimited token also ends up here
            // as a token of one character.
            end = i + 1;
        } else {
            end = i + 1;
            while (end < length && !rfc___MailCharIsSpecial(chs[end]) && !betweenTokens(chs[end])) end++;
        }
        auto raw = pb::adopt(pbStringCreateFromCharsCopy(chs + i, end - i));
        // Creation asserts that the piece classifies as a token, so the cuts made above must keep
        // to the same rules as rfc___MailShfTokenClassify.
        auto token = pb::adopt(rfcMailShfTokenCreateRawValue(raw.get()));
        pbVectorAppendObj(result.ptr(), rfcMailShfTokenObj(token.get()));
        i = end;
    }
    return result.release();
}

pbString *rfcMailShfTokenVectorEncode(pbVector *vec, PB_INT wrapLineLength, PB_INT firstLineOffset)
{
    PB_ASSERT(vec);
    PB_ASSERT(pbVectorContainsOnly( vec, rfcMailShfTokenSort() ));
    PB_ASSERT(wrapLineLength >= -1);
    PB_ASSERT(firstLineOffset >= 0);
    Writer writer{{}, firstLineOffset, wrapLineLength};
    const PB_INT count = pbVectorLength(vec);
    for (PB_INT idx = 0; idx < count; idx++) {
        rfcMailShfToken *token = tokenAt(vec, idx);
        auto raw = pb::adopt(rfcMailShfTokenRawValue(token));
        writer.put(raw.get(), idx > 0);
        if (!isWord(rfcMailShfTokenType(token))) continue;
        // Dotted words and addresses stay together.
        while (idx + 2 < count) {
            rfcMailShfToken *joiner = tokenAt(vec, idx + 1);
            rfcMailShfToken *word = tokenAt(vec, idx + 2);
            // A joiner with no word behind it is left to the outer loop, which writes it after a
            // space.
            if (rfcMailShfTokenType(joiner) != RFC_MAIL_SHF_TOKEN_TYPE_SPECIAL || !isWord(rfcMailShfTokenType(word)))
                break;
            auto joinerRaw = pb::adopt(rfcMailShfTokenRawValue(joiner));
            if (!pbStringEqualsChar(joinerRaw.get(), '.') && !pbStringEqualsChar(joinerRaw.get(), '@')) break;
            auto wordRaw = pb::adopt(rfcMailShfTokenRawValue(word));
            writer.put(joinerRaw.get(), false);
            writer.put(wordRaw.get(), false);
            // Joiner and word are consumed together, and the outer loop then steps past the word.
            // For a . b @ c the index goes 0, 2, 4 and the output is a.b@c.
            idx += 2;
        }
    }
    return pbStringCreateFromCharsCopy(writer.out.data(), (PB_INT)writer.out.size());
}

void rfcMailShfTokenVectorDelComments(pbVector **vec)
{
    PB_ASSERT(vec);
    PB_ASSERT(*vec);
    const PB_INT count = pbVectorLength(*vec);
    auto kept = pb::adopt(pbVectorCreate());
    bool any = false;
    for (PB_INT idx = 0; idx < count; idx++) {
        rfcMailShfToken *token = tokenAt(*vec, idx);
        if (rfcMailShfTokenType(token) == RFC_MAIL_SHF_TOKEN_TYPE_COMMENT)
            any = true;
        else
            pbVectorAppendObj(kept.ptr(), rfcMailShfTokenObj(token));
    }
    // Without comments the caller keeps the same vector object, and the copy is discarded.
    if (!any) return;
    // The caller's reference to the old vector is given up before the pointer takes over the new
    // one, so a borrowed pointer to the old vector must not be used afterwards.
    pbVectorRelease(*vec);
    *vec = kept.release();
}

}  // extern "C"
