/* The Format variants of string creation and insertion. The formatter writes into a sink; the
   result is made into a string, or its code points are put into the caller's string. */
#include "pb/base/pb_string_format.h"

#include <string.h>

#include "pb/base/pb_format_arg_list_private.h"
#include "pb/base/pb_format_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

using pb::format::Sink;

// Reads the format straight from the string's own storage, so fmt has to stay alive and unchanged
// until formatChars returns.
void formatString(Sink &sink, pbString *fmt, va_list argList)
{
    PB_ASSERT(fmt);
    va_list args;
    // The copy gives a true va_list object whose address can be taken: where va_list is an array
    // type, the parameter has decayed to a pointer and &argList would have the wrong type. It also
    // leaves the caller's list unread.
    va_copy(args, argList);
    pb::format::formatChars(sink, pbStringBacking(fmt), pbStringLength(fmt), &args);
    va_end(args);
}

// An fmtLength of -1 means zero-terminated and is measured with strlen; a length of 0 or more is
// used as given, so zero bytes inside the format count as part of it.
void formatCstr(Sink &sink, const char *fmt, PB_INT fmtLength, va_list argList)
{
    PB_ASSERT(fmt);
    PB_ASSERT(fmtLength >= -1);
    const PB_INT length = fmtLength < 0 ? (PB_INT)strlen(fmt) : fmtLength;
    const auto *bytes = (const unsigned char *)fmt;
    // ORing the bytes together keeps the top bit if a single byte has it. For "%d", 0x25 | 0x64
    // gives 0x65, below 0x80; one byte of 0xC3 anywhere lifts the result to at least 0x80. An
    // empty format leaves 0 and counts as ASCII.
    unsigned char all = 0;
    for (PB_INT i = 0; i < length; i++) all |= bytes[i];
    // A pure ASCII format reads the same byte for byte; anything else is decoded by the string layer.
    if (all < 0x80) {
        // This second sink is only a buffer for the widened format; the output goes to the
        // caller's sink.
        Sink text;
        PB_CHAR *at = text.extend(length);
        for (PB_INT i = 0; i < length; i++) at[i] = bytes[i];
        va_list args;
        va_copy(args, argList);
        pb::format::formatChars(sink, text.chars(), text.length(), &args);
        va_end(args);
        return;
    }
    // decoded holds the new reference until formatting is over, because formatString reads that
    // string's storage in place.
    auto decoded = pb::adopt(pbStringCreateFromCstr(fmt, length));
    formatString(sink, decoded.get(), argList);
}

// Works on a copy, since the caller's format is const and may need repairs. The length counts
// PB_CHAR units, with -1 for a format that ends at its first zero unit.
void formatWcstr(Sink &sink, const PB_CHAR *fmt, PB_INT fmtLength, va_list argList)
{
    PB_ASSERT(fmt);
    PB_ASSERT(fmtLength >= -1);
    PB_INT length = fmtLength;
    if (length < 0)
        for (length = 0; fmt[length];) length++;
    Sink text;
    PB_CHAR *at = text.extend(length);
    // Each unit that fails PB_CHAR_OK becomes U+FFFD, the replacement character, one for one, so
    // the length stays the same.
    for (PB_INT i = 0; i < length; i++) at[i] = PB_CHAR_OK(fmt[i]) ? fmt[i] : 0xFFFD;
    va_list args;
    va_copy(args, argList);
    pb::format::formatChars(sink, text.chars(), text.length(), &args);
    va_end(args);
}

/* Puts the sink's text into *pbs at idx. */
void insertText(pbString **pbs, PB_INT idx, const Sink &text)
{
    // idx may equal the length, which appends: 5 is valid for a string of 5 code points, 6 is not.
    // The address is passed on because copy on write may put a different string into *pbs.
    PB_ASSERT(pbs);
    PB_ASSERT(*pbs);
    PB_ASSERT(idx >= 0);
    PB_ASSERT(idx <= pbStringLength(*pbs));
    pbStringInsertChars(pbs, idx, text.chars(), text.length());
}

// Repeats the pointer checks of insertText because the length is evaluated as an argument of that
// call, before its own checks can run.
PB_INT lengthOf(pbString **pbs)
{
    PB_ASSERT(pbs);
    PB_ASSERT(*pbs);
    return pbStringLength(*pbs);
}

}  // namespace

/* Each variadic form forwards to its ArgList form. */
#define PB___WITH_ARGS(last, call)                                                                 \
    va_list args;                                                                                  \
    va_start(args, last);                                                                          \
    call;                                                                                          \
    va_end(args)

extern "C" {

// The caller owns the returned reference and still has to call va_end on its own argList.
pbString *pbStringCreateFromFormatArgList(pbString *fmt, va_list argList)
{
    Sink sink;
    formatString(sink, fmt, argList);
    return sink.toString();
}

pbString *pbStringCreateFromFormatCstrArgList(const char *fmt, PB_INT fmtLength, va_list argList)
{
    Sink sink;
    formatCstr(sink, fmt, fmtLength, argList);
    return sink.toString();
}

pbString *pbStringCreateFromFormatWcstrArgList(const PB_CHAR *fmt, PB_INT fmtLength, va_list argList)
{
    Sink sink;
    formatWcstr(sink, fmt, fmtLength, argList);
    return sink.toString();
}

pbString *pbStringCreateFromFormat(pbString *fmt, ...)
{
    pbString *result;
    // The result goes through a variable because the macro places the call between va_start and
    // va_end; a return inside it would skip va_end.
    PB___WITH_ARGS(fmt, result = pbStringCreateFromFormatArgList(fmt, args));
    return result;
}

// fmtLength can't be left out, even for a zero-terminated format: pass -1, or the first format
// argument would be taken as the length.
pbString *pbStringCreateFromFormatCstr(const char *fmt, PB_INT fmtLength, ...)
{
    pbString *result;
    PB___WITH_ARGS(fmtLength, result = pbStringCreateFromFormatCstrArgList(fmt, fmtLength, args));
    return result;
}

pbString *pbStringCreateFromFormatWcstr(const PB_CHAR *fmt, PB_INT fmtLength, ...)
{
    pbString *result;
    PB___WITH_ARGS(fmtLength, result = pbStringCreateFromFormatWcstrArgList(fmt, fmtLength, args));
    return result;
}

// The text is complete in the sink before *pbs changes, so fmt may be the very string that is
// being inserted into. idx refers to the destination as it stands after formatting.
void pbStringInsertFormatArgList(pbString **pbs, PB_INT idx, pbString *fmt, va_list argList)
{
    Sink sink;
    formatString(sink, fmt, argList);
    insertText(pbs, idx, sink);
}

void pbStringInsertFormatCstrArgList(pbString **pbs, PB_INT idx, const char *fmt, PB_INT fmtLength, va_list argList)
{
    Sink sink;
    formatCstr(sink, fmt, fmtLength, argList);
    insertText(pbs, idx, sink);
}

void pbStringInsertFormatWcstrArgList(pbString **pbs, PB_INT idx, const PB_CHAR *fmt, PB_INT fmtLength,
                                      va_list argList)
{
    Sink sink;
    formatWcstr(sink, fmt, fmtLength, argList);
    insertText(pbs, idx, sink);
}

void pbStringInsertFormat(pbString **pbs, PB_INT idx, pbString *fmt, ...)
{
    PB___WITH_ARGS(fmt, pbStringInsertFormatArgList(pbs, idx, fmt, args));
}

void pbStringInsertFormatCstr(pbString **pbs, PB_INT idx, const char *fmt, PB_INT fmtLength, ...)
{
    PB___WITH_ARGS(fmtLength, pbStringInsertFormatCstrArgList(pbs, idx, fmt, fmtLength, args));
}

void pbStringInsertFormatWcstr(pbString **pbs, PB_INT idx, const PB_CHAR *fmt, PB_INT fmtLength, ...)
{
    PB___WITH_ARGS(fmtLength, pbStringInsertFormatWcstrArgList(pbs, idx, fmt, fmtLength, args));
}

// Index 0 is valid even for an empty string, so no length is needed here.
void pbStringPrependFormatArgList(pbString **pbs, pbString *fmt, va_list argList)
{
    pbStringInsertFormatArgList(pbs, 0, fmt, argList);
}

void pbStringPrependFormatCstrArgList(pbString **pbs, const char *fmt, PB_INT fmtLength, va_list argList)
{
    pbStringInsertFormatCstrArgList(pbs, 0, fmt, fmtLength, argList);
}

void pbStringPrependFormatWcstrArgList(pbString **pbs, const PB_CHAR *fmt, PB_INT fmtLength, va_list argList)
{
    pbStringInsertFormatWcstrArgList(pbs, 0, fmt, fmtLength, argList);
}

void pbStringPrependFormat(pbString **pbs, pbString *fmt, ...)
{
    // args passes through two ArgList layers and comes back unread, since only the copy made in
    // formatString is consumed.
    PB___WITH_ARGS(fmt, pbStringPrependFormatArgList(pbs, fmt, args));
}

void pbStringPrependFormatCstr(pbString **pbs, const char *fmt, PB_INT fmtLength, ...)
{
    PB___WITH_ARGS(fmtLength, pbStringPrependFormatCstrArgList(pbs, fmt, fmtLength, args));
}

void pbStringPrependFormatWcstr(pbString **pbs, const PB_CHAR *fmt, PB_INT fmtLength, ...)
{
    PB___WITH_ARGS(fmtLength, pbStringPrependFormatWcstrArgList(pbs, fmt, fmtLength, args));
}

/* The insertion index is read only after formatting, so an argument may be the destination itself. */
void pbStringAppendFormatArgList(pbString **pbs, pbString *fmt, va_list argList)
{
    Sink sink;
    formatString(sink, fmt, argList);
    insertText(pbs, lengthOf(pbs), sink);
}

// fmtLength counts bytes of the format, while the insertion index counts code points of *pbs.
void pbStringAppendFormatCstrArgList(pbString **pbs, const char *fmt, PB_INT fmtLength, va_list argList)
{
    Sink sink;
    formatCstr(sink, fmt, fmtLength, argList);
    insertText(pbs, lengthOf(pbs), sink);
}

void pbStringAppendFormatWcstrArgList(pbString **pbs, const PB_CHAR *fmt, PB_INT fmtLength, va_list argList)
{
    Sink sink;
    formatWcstr(sink, fmt, fmtLength, argList);
    insertText(pbs, lengthOf(pbs), sink);
}

void pbStringAppendFormat(pbString **pbs, pbString *fmt, ...)
{
    PB___WITH_ARGS(fmt, pbStringAppendFormatArgList(pbs, fmt, args));
}

void pbStringAppendFormatCstr(pbString **pbs, const char *fmt, PB_INT fmtLength, ...)
{
    PB___WITH_ARGS(fmtLength, pbStringAppendFormatCstrArgList(pbs, fmt, fmtLength, args));
}

void pbStringAppendFormatWcstr(pbString **pbs, const PB_CHAR *fmt, PB_INT fmtLength, ...)
{
    PB___WITH_ARGS(fmtLength, pbStringAppendFormatWcstrArgList(pbs, fmt, fmtLength, args));
}

}  // extern "C"
