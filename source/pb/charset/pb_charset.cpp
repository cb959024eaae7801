/* Character sets: the registry built at start-up, the dispatch to the codecs and the whole
   conversions. */
#include "pb/charset/pb_charset.h"

#include <algorithm>

#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_enum.h"
#include "pb/charset/pb_charset_ascii_private.h"
#include "pb/charset/pb_charset_map_char_sink_private.h"
#include "pb/charset/pb_charset_map_char_source_private.h"
#include "pb/charset/pb_charset_utf16_char_sink_private.h"
#include "pb/charset/pb_charset_utf16_char_source_private.h"
#include "pb/charset/pb_charset_utf32_char_sink_private.h"
#include "pb/charset/pb_charset_utf32_char_source_private.h"
#include "pb/charset/pb_charset_utf8_char_sink_private.h"
#include "pb/charset/pb_charset_utf8_char_source_private.h"
#include "pb/io/pb_buffer_byte_sink.h"
#include "pb/io/pb_buffer_byte_source.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_chars_cs_utf8.h"
#include "pb/sys/pb_chars_cs_utf8_private.h"
#include "pb/sys/pb_mem.h"

namespace {

// Describes 51 character sets in one constant table, from which start-up builds the enum and four
// dictionaries behind the name and code-page lookups. Those lookups therefore work only between
// pb___CharsetStartup and pb___CharsetShutdown. The source and sink factories read no dictionary:
// they pick a UTF codec by number or hand a map function from the table to the map codec. Whole
// conversions put such a source or sink on a buffer stream, run it to its end and give null if it
// ends in error.
struct Entry {
    const char *enumerant;
    // Start-up enters this name in byName along with the aliases, so the alias list need not
    // repeat it.
    const char *iana;
    const char *const *aliases; /* null-terminated */
    // With -1 the set is left out of both code-page dictionaries.
    PB_INT codePage;            /* -1: none */
    // Null, like toByte, for the seven UTF sets, so the factories must catch those by their own
    // cases before the default branch reads these pointers.
    pbCharsetMapByteToCharFunc toChar;
    pbCharsetMapCharToByteFunc toByte;
};

// The added null ends the alias loop in pb___CharsetStartup. That loop reads the first pointer
// without testing the array, so a set with no aliases names kNone and not a null list.
#define PB___ALIASES(name, ...) const char *const name[] = {__VA_ARGS__, nullptr};
// Names are compared case-folded but otherwise letter for letter, so spellings that differ in
// punctuation need entries of their own. Two that differ in case alone, such as ASCII and ascii
// here, fold to one key and set the same number twice. An alias must not appear under two sets,
// since byName keeps one number for a key.
PB___ALIASES(kAscii, "ANSI_X3.4-1968", "iso-ir-6", "ANSI_X3.4-1986", "ISO_646.irv:1991", "ASCII", "ascii", "ISO646-US",
             "us", "IBM367", "cp367", "367", "csASCII", "ISO-10646-UCS-Basic", "csUnicodeASCII", "cp20127", "20127")
PB___ALIASES(k8859_1, "ISO_8859-1:1987", "iso-ir-100", "ISO_8859-1", "latin1", "l1", "IBM819", "CP819", "819",
             "csISOLatin1", "ISO-10646-Unicode-Latin1", "csUnicodeLatin1", "ISO-10646", "cp28591", "28591")
PB___ALIASES(k8859_2, "ISO_8859-2:1987", "iso-ir-101", "ISO_8859-2", "latin2", "l2", "csISOLatin2", "cp28592", "28592")
PB___ALIASES(k8859_3, "ISO_8859-3:1988", "iso-ir-109", "ISO_8859-3", "latin3", "l3", "csISOLatin3", "cp28593", "28593")
PB___ALIASES(k8859_4, "ISO_8859-4:1988", "iso-ir-110", "ISO_8859-4", "latin4", "l4", "csISOLatin4", "cp28594", "28594")
PB___ALIASES(k8859_5, "ISO_8859-5:1988", "iso-ir-144", "ISO_8859-5", "cyrillic", "csISOLatinCyrillic", "cp28595",
             "28595")
PB___ALIASES(k8859_6, "ISO_8859-6:1987", "iso-ir-127", "ISO_8859-6", "ECMA-114", "ASMO-708", "arabic",
             "csISOLatinArabic", "cp28596", "28596")
PB___ALIASES(k8859_7, "ISO_8859-7:1987", "iso-ir-126", "ISO_8859-7", "ELOT_928", "ECMA-118", "greek", "greek8",
             "csISOLatinGreek", "cp28597", "28597")
PB___ALIASES(k8859_8, "ISO_8859-8:1988", "iso-ir-138", "ISO_8859-8", "hebrew", "csISOLatinHebrew", "cp28598", "28598")
PB___ALIASES(k8859_9, "ISO_8859-9:1989", "iso-ir-148", "ISO_8859-9", "latin5", "l5", "csISOLatin5", "cp28599", "28599")
PB___ALIASES(k8859_10, "ISO_8859-10:1992", "iso-ir-157", "ISO_8859-10", "latin6", "l6", "csISOLatin6")
PB___ALIASES(k8859_11, "ISO_8859-11")
PB___ALIASES(k8859_13, "ISO_8859-13", "latin7", "l7", "csISOLatin7", "cp28603", "28603")
PB___ALIASES(k8859_14, "ISO_8859-14:1998", "iso-ir-199", "ISO_8859-14", "ISO-8859-14", "iso-celtic", "latin8", "l8",
             "csISOLatin8")
PB___ALIASES(k8859_15, "ISO_8859-15", "Latin-9", "latin9", "l9", "csISOLatin9", "cp28605", "28605")
PB___ALIASES(k8859_16, "ISO_8859-16:2001", "iso-ir-226", "ISO_8859-16", "ISO-8859-16", "latin10", "l10",
             "csISOLatin10")
PB___ALIASES(kKoi8R, "csKOI8R", "cp20866", "20866")
PB___ALIASES(k037, "cp037", "ebcdic-cp-us", "ebcdic-cp-ca", "ebcdic-cp-wt", "ebcdic-cp-nl", "csIBM037", "037")
PB___ALIASES(k437, "cp437", "437", "csPC8CodePage437")
PB___ALIASES(k500, "cp500", "ebcdic-cp-be", "ebcdic-cp-ch", "csIBM500", "500")
PB___ALIASES(k850, "cp850", "850", "csPC850Multilingual")
PB___ALIASES(k852, "cp852", "852", "csPCp852")
PB___ALIASES(k855, "cp855", "855", "csIBM855")
PB___ALIASES(k857, "cp857", "857", "csIBM857")
PB___ALIASES(k860, "cp860", "860", "csIBM860")
PB___ALIASES(k861, "cp861", "861", "csIBM861")
PB___ALIASES(k862, "cp862", "862", "csPC862LatinHebrew")
PB___ALIASES(k863, "cp863", "863", "csIBM863")
PB___ALIASES(k864, "cp864", "864", "csIBM864")
PB___ALIASES(k865, "cp865", "865", "csIBM865")
PB___ALIASES(k866, "cp866", "866", "csIBM866")
PB___ALIASES(k869, "cp869", "869", "cp-gr", "csIBM869")
PB___ALIASES(k874, "874")
PB___ALIASES(k875, "875")
PB___ALIASES(k1026, "cp1026", "csIBM1026", "1026")
PB___ALIASES(k1250, "cp1250", "1250")
PB___ALIASES(k1251, "cp1251", "1251")
PB___ALIASES(k1252, "cp1252", "1252")
PB___ALIASES(k1253, "cp1253", "1253")
PB___ALIASES(k1254, "cp1254", "1254")
PB___ALIASES(k1255, "cp1255", "1255")
PB___ALIASES(k1256, "cp1256", "1256")
PB___ALIASES(k1257, "cp1257", "1257")
PB___ALIASES(k1258, "cp1258", "1258")
PB___ALIASES(kUtf8, "cp65001", "65001")
PB___ALIASES(kUtf16Be, "ISO-10646-UCS-2", "csUCS2", "csUnicode", "cp1201", "1201")
PB___ALIASES(kUtf16Le, "cp1200", "1200")
PB___ALIASES(kUtf32Be, "ISO-10646-UCS-4", "csUCS4")
const char *const kNone[] = {nullptr};

// Gives the two functions in the order in which Entry declares toChar and toByte; both have the
// same shape of name, so Ascii stands for pb___CharsetAsciiMapByteToChar and
// pb___CharsetAsciiMapCharToByte.
#define PB___MAP(name) pb___Charset##name##MapByteToChar, pb___Charset##name##MapCharToByte

// The position of an entry is its pbCharset number, so the order must follow the constants in
// pb_charset.h. The numbers do not follow the ISO part numbers throughout: there is no part 12, so
// ISO-8859-13 stands at index 12. Two swapped entries would still compile and would give each set
// the other's names and maps.
const Entry kEntries[] = {
    {"PB_CHARSET_ASCII", "US-ASCII", kAscii, 20127, PB___MAP(Ascii)},
    {"PB_CHARSET_ISO_8859_1", "ISO-8859-1", k8859_1, 28591, PB___MAP(Iso8859_1)},
    {"PB_CHARSET_ISO_8859_2", "ISO-8859-2", k8859_2, 28592, PB___MAP(Iso8859_2)},
    {"PB_CHARSET_ISO_8859_3", "ISO-8859-3", k8859_3, 28593, PB___MAP(Iso8859_3)},
    {"PB_CHARSET_ISO_8859_4", "ISO-8859-4", k8859_4, 28594, PB___MAP(Iso8859_4)},
    {"PB_CHARSET_ISO_8859_5", "ISO-8859-5", k8859_5, 28595, PB___MAP(Iso8859_5)},
    {"PB_CHARSET_ISO_8859_6", "ISO-8859-6", k8859_6, 28596, PB___MAP(Iso8859_6)},
    {"PB_CHARSET_ISO_8859_7", "ISO-8859-7", k8859_7, 28597, PB___MAP(Iso8859_7)},
    {"PB_CHARSET_ISO_8859_8", "ISO-8859-8", k8859_8, 28598, PB___MAP(Iso8859_8)},
    {"PB_CHARSET_ISO_8859_9", "ISO-8859-9", k8859_9, 28599, PB___MAP(Iso8859_9)},
    {"PB_CHARSET_ISO_8859_10", "ISO-8859-10", k8859_10, -1, PB___MAP(Iso8859_10)},
    {"PB_CHARSET_ISO_8859_11", "ISO-8859-11", k8859_11, -1, PB___MAP(Iso8859_11)},
    {"PB_CHARSET_ISO_8859_13", "ISO-8859-13", k8859_13, 28603, PB___MAP(Iso8859_13)},
    {"PB_CHARSET_ISO_8859_14", "ISO-8859-14", k8859_14, -1, PB___MAP(Iso8859_14)},
    {"PB_CHARSET_ISO_8859_15", "ISO-8859-15", k8859_15, 28605, PB___MAP(Iso8859_15)},
    {"PB_CHARSET_ISO_8859_16", "ISO-8859-16", k8859_16, -1, PB___MAP(Iso8859_16)},
    {"PB_CHARSET_KOI_8R", "KOI8-R", kKoi8R, 20866, PB___MAP(Koi8R)},
    {"PB_CHARSET_MSFT_CP037", "IBM037", k037, 37, PB___MAP(MsftCp037)},
    {"PB_CHARSET_MSFT_CP437", "IBM437", k437, 437, PB___MAP(MsftCp437)},
    {"PB_CHARSET_MSFT_CP500", "IBM500", k500, 500, PB___MAP(MsftCp500)},
    {"PB_CHARSET_MSFT_CP850", "IBM850", k850, 850, PB___MAP(MsftCp850)},
    {"PB_CHARSET_MSFT_CP852", "IBM852", k852, 852, PB___MAP(MsftCp852)},
    {"PB_CHARSET_MSFT_CP855", "IBM855", k855, 855, PB___MAP(MsftCp855)},
    {"PB_CHARSET_MSFT_CP857", "IBM857", k857, 857, PB___MAP(MsftCp857)},
    {"PB_CHARSET_MSFT_CP860", "IBM860", k860, 860, PB___MAP(MsftCp860)},
    {"PB_CHARSET_MSFT_CP861", "IBM861", k861, 861, PB___MAP(MsftCp861)},
    {"PB_CHARSET_MSFT_CP862", "IBM862", k862, 862, PB___MAP(MsftCp862)},
    {"PB_CHARSET_MSFT_CP863", "IBM863", k863, 863, PB___MAP(MsftCp863)},
    {"PB_CHARSET_MSFT_CP864", "IBM864", k864, 864, PB___MAP(MsftCp864)},
    {"PB_CHARSET_MSFT_CP865", "IBM865", k865, 865, PB___MAP(MsftCp865)},
    {"PB_CHARSET_MSFT_CP866", "IBM866", k866, 866, PB___MAP(MsftCp866)},
    {"PB_CHARSET_MSFT_CP869", "IBM869", k869, 869, PB___MAP(MsftCp869)},
    {"PB_CHARSET_MSFT_CP874", "cp874", k874, 874, PB___MAP(MsftCp874)},
    {"PB_CHARSET_MSFT_CP875", "cp875", k875, 875, PB___MAP(MsftCp875)},
    {"PB_CHARSET_MSFT_CP1026", "IBM1026", k1026, 1026, PB___MAP(MsftCp1026)},
    {"PB_CHARSET_MSFT_CP1250", "windows-1250", k1250, 1250, PB___MAP(MsftCp1250)},
    {"PB_CHARSET_MSFT_CP1251", "windows-1251", k1251, 1251, PB___MAP(MsftCp1251)},
    {"PB_CHARSET_MSFT_CP1252", "windows-1252", k1252, 1252, PB___MAP(MsftCp1252)},
    {"PB_CHARSET_MSFT_CP1253", "windows-1253", k1253, 1253, PB___MAP(MsftCp1253)},
    {"PB_CHARSET_MSFT_CP1254", "windows-1254", k1254, 1254, PB___MAP(MsftCp1254)},
    {"PB_CHARSET_MSFT_CP1255", "windows-1255", k1255, 1255, PB___MAP(MsftCp1255)},
    {"PB_CHARSET_MSFT_CP1256", "windows-1256", k1256, 1256, PB___MAP(MsftCp1256)},
    {"PB_CHARSET_MSFT_CP1257", "windows-1257", k1257, 1257, PB___MAP(MsftCp1257)},
    {"PB_CHARSET_MSFT_CP1258", "windows-1258", k1258, 1258, PB___MAP(MsftCp1258)},
    {"PB_CHARSET_UTF_8", "UTF-8", kUtf8, 65001, nullptr, nullptr},
    {"PB_CHARSET_UTF_16", "UTF-16", kNone, -1, nullptr, nullptr},
    {"PB_CHARSET_UTF_16_BE", "UTF-16BE", kUtf16Be, 1201, nullptr, nullptr},
    {"PB_CHARSET_UTF_16_LE", "UTF-16LE", kUtf16Le, 1200, nullptr, nullptr},
    {"PB_CHARSET_UTF_32", "UTF-32", kNone, -1, nullptr, nullptr},
    {"PB_CHARSET_UTF_32_BE", "UTF-32BE", kUtf32Be, -1, nullptr, nullptr},
    {"PB_CHARSET_UTF_32_LE", "UTF-32LE", kNone, -1, nullptr, nullptr},
};
// Checks the count but not the order. The 51 entries match the range 0 to 50 in PB_CHARSET_OK and
// in the start-up loop, and all three must change together.
static_assert(sizeof kEntries / sizeof kEntries[0] == 51);

// This and the four dictionaries are null before start-up and after shutdown, and the lookups pass
// them on without a test. No lock guards them, so start-up has to finish before other threads look
// anything up.
pbEnum *charsetEnum = nullptr;
pbDict *byName = nullptr;      /* case-folded IANA name or alias -> number */
// Holds the name as the table spells it, not folded, as strings where the other three dictionaries
// hold boxed numbers.
pbDict *ianaByNumber = nullptr;
// Code page to character set: 65001 leads to 44, which is UTF-8.
pbDict *byCodePage = nullptr;
// The way back, 44 to 65001, with no key for a set without a code page.
pbDict *codePageByNumber = nullptr;

// Makes the key form of byName. pbCharsetFromIanaName folds its argument with the same call, and
// the two must stay alike or names stop matching.
pb::Ref<pbString> folded(const char *text)
{
    pb::Ref<pbString> name = pb::adopt(pbStringCreateFromCstr(text, -1));
    pbStringToCaseFold(name.ptr());
    return name;
}

// Dictionary values are objects, so the number goes in boxed. The local reference ends with this
// function, and the box lives on through the dictionary.
void setNumber(pbDict **dict, pbString *key, PB_INT number)
{
    pb::Ref<pbBoxedInt> boxed = pb::adopt(pbBoxedIntCreate(number));
    pbDictSetStringKey(dict, key, pbBoxedIntObj(boxed.get()));
}

// Serves both code-page dictionaries, whose key and value are the same pair in opposite order.
void setIntNumber(pbDict **dict, PB_INT key, PB_INT number)
{
    pb::Ref<pbBoxedInt> boxed = pb::adopt(pbBoxedIntCreate(number));
    pbDictSetIntKey(dict, key, pbBoxedIntObj(boxed.get()));
}

// Takes over the reference that a dictionary lookup returns and drops it once the number is read.
// A null result, meaning the key is absent, becomes -1; the three lookups that return numbers from
// dictionaries get their "unknown" answer here.
PB_INT numberOf(pbObj *adopted)
{
    pb::Ref<pbObj> obj = pb::adopt(adopted);
    return obj ? pbBoxedIntValue(pbBoxedIntFrom(obj.get())) : -1;
}

}  // namespace

extern "C" {

// Must run before any lookup, and not again without a shutdown between, because it overwrites the
// five pointers without releasing what they held.
void pb___CharsetStartup(void)
{
    charsetEnum = pbEnumCreate();
    byName = pbDictCreate();
    ianaByNumber = pbDictCreate();
    byCodePage = pbDictCreate();
    codePageByNumber = pbDictCreate();
    for (PB_INT cs = 0; cs <= 50; cs++) {
        const Entry &e = kEntries[cs];
        // The setters take the address of the pointer and so can put another object in it; they
        // need the global itself, not a local copy.
        pbEnumSetEnumerantCstr(&charsetEnum, e.enumerant, -1, cs);
        pb::Ref<pbString> iana = pb::adopt(pbStringCreateFromCstr(e.iana, -1));
        pbDictSetIntKey(&ianaByNumber, cs, pbStringObj(iana.get()));
        // Entering the main name too lets pbCharsetFromIanaName accept whatever
        // pbCharsetToIanaName returns. The temporary string from folded lives until the end of the
        // statement, which covers the call.
        setNumber(&byName, folded(e.iana).get(), cs);
        for (const char *const *alias = e.aliases; *alias; alias++) setNumber(&byName, folded(*alias).get(), cs);
        // Storing -1 would make all sets without a code page share one key in byCodePage. A
        // missing key already reads as -1 through numberOf.
        if (e.codePage >= 0) {
            setIntNumber(&byCodePage, e.codePage, cs);
            setIntNumber(&codePageByNumber, cs, e.codePage);
        }
    }
}

// The null tests and the resets let this run without a start-up before it, or twice in a row.
void pb___CharsetShutdown(void)
{
    // The list holds the addresses of the globals, so that the loop can clear them as well as
    // release them.
    for (pbDict **dict : {&byName, &ianaByNumber, &byCodePage, &codePageByNumber}) {
        if (*dict) pbDictRelease(*dict);
        *dict = nullptr;
    }
    if (charsetEnum) pbEnumRelease(charsetEnum);
    charsetEnum = nullptr;
}

// Goes by the enumerant column of the table: "PB_CHARSET_UTF_8" gives 44, while the IANA name
// "UTF-8" belongs to pbCharsetFromIanaName.
pbCharset pbCharsetFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    return pbEnumParse(charsetEnum, pbs);
}

pbString *pbCharsetToString(pbCharset cs)
{
    // The -1 of a failed lookup does not pass here, so callers must test for it before they hand
    // the number on.
    PB_ASSERT(PB_CHARSET_OK( cs ));
    return pbEnumGenerate(charsetEnum, cs);
}

pbCharset pbCharsetFromIanaName(pbString *name)
{
    PB_ASSERT(name);
    // Folding works through key, so a string that takes the place of the old one lands here and
    // not in the caller's variable. "Latin1" folds to "latin1" and gives 1.
    pb::Ref<pbString> key = pb::retain(name);
    pbStringToCaseFold(key.ptr());
    return numberOf(pbDictStringKey(byName, key.get()));
}

pbString *pbCharsetToIanaName(pbCharset cs)
{
    PB_ASSERT(PB_CHARSET_OK( cs ));
    // Start-up stores a name for each number from 0 to 50, so a number that passes the assertion
    // has an entry. The reference from the lookup goes on to the caller, who must release it.
    return pbStringFrom(pbDictIntKey(ianaByNumber, cs));
}

// 1252 gives 37, the index of windows-1252 in the table.
pbCharset pbCharsetFromWindowsCodePage(PB_INT cp)
{
    PB_ASSERT(cp >= 0);
    return numberOf(pbDictIntKey(byCodePage, cp));
}

// A valid set can still give -1: PB_CHARSET_UTF_16 has no code page, although 1200 and 1201 lead
// to its two fixed byte orders.
PB_INT pbCharsetToWindowsCodePage(pbCharset cs)
{
    PB_ASSERT(PB_CHARSET_OK( cs ));
    return numberOf(pbDictIntKey(codePageByNumber, cs));
}

pbCharSource *pbCharsetCreateCharSource(pbByteSource *byteSource, pbCharset charset, pbCharsetFlags flags)
{
    PB_ASSERT(byteSource);
    PB_ASSERT(PB_CHARSET_OK( charset ));
    // Settles conflicting flags before a decoder sees them: 3, both abort and ignore, becomes 2,
    // ignore alone.
    flags = pbCharsetFlagsNormalize(flags);
    switch (charset) {
    case PB_CHARSET_UTF_8: return pb___CharsetUtf8CharSourceCreate(byteSource, flags);
    case PB_CHARSET_UTF_16: return pb___CharsetUtf16CharSourceCreate(byteSource, flags);
    case PB_CHARSET_UTF_16_BE: return pb___CharsetUtf16BECharSourceCreate(byteSource, flags);
    case PB_CHARSET_UTF_16_LE: return pb___CharsetUtf16LECharSourceCreate(byteSource, flags);
    case PB_CHARSET_UTF_32: return pb___CharsetUtf32CharSourceCreate(byteSource, flags);
    case PB_CHARSET_UTF_32_BE: return pb___CharsetUtf32BECharSourceCreate(byteSource, flags);
    case PB_CHARSET_UTF_32_LE: return pb___CharsetUtf32LECharSourceCreate(byteSource, flags);
    // Reached by 0 to 43, whose entries all have maps. A new set without maps needs a case above,
    // or a null function would go to the map source.
    default: return pb___CharsetMapCharSourceCreate(byteSource, flags, kEntries[charset].toChar);
    }
}

// Mirrors pbCharsetCreateCharSource case by case, so a set added to one switch must be added to
// the other.
pbCharSink *pbCharsetCreateCharSink(pbByteSink *byteSink, pbCharset charset, pbCharsetFlags flags)
{
    PB_ASSERT(byteSink);
    PB_ASSERT(PB_CHARSET_OK( charset ));
    flags = pbCharsetFlagsNormalize(flags);
    switch (charset) {
    case PB_CHARSET_UTF_8: return pb___CharsetUtf8CharSinkCreate(byteSink, flags);
    case PB_CHARSET_UTF_16: return pb___CharsetUtf16CharSinkCreate(byteSink, flags);
    case PB_CHARSET_UTF_16_BE: return pb___CharsetUtf16BECharSinkCreate(byteSink, flags);
    case PB_CHARSET_UTF_16_LE: return pb___CharsetUtf16LECharSinkCreate(byteSink, flags);
    case PB_CHARSET_UTF_32: return pb___CharsetUtf32CharSinkCreate(byteSink, flags);
    case PB_CHARSET_UTF_32_BE: return pb___CharsetUtf32BECharSinkCreate(byteSink, flags);
    case PB_CHARSET_UTF_32_LE: return pb___CharsetUtf32LECharSinkCreate(byteSink, flags);
    // The map sink asserts that its function is not null, so a set without maps must not fall
    // through to here.
    default: return pb___CharsetMapCharSinkCreate(byteSink, flags, kEntries[charset].toByte);
    }
}

// Input above 1024 bytes is first read in bulk, and well-formed UTF-8 may skip the source
// altogether. Shorter input, and whatever the bulk read leaves, goes through the loop at the end.
// The range of cs is checked by the factory.
pbString *pbCharsetTryConvertBufferToStringWithFlags(pbCharset cs, pbBuffer *buf, pbCharsetFlags flags)
{
    PB_ASSERT(buf);
    pb::Ref<pbBufferByteSource> bbs = pb::adopt(pbBufferByteSourceCreate(buf));
    pb::Ref<pbByteSource> bytes = pb::adopt(pbBufferByteSourceByteSource(bbs.get()));
    pb::Ref<pbCharSource> chars = pb::adopt(pbCharsetCreateCharSource(bytes.get(), cs, flags));

    pb::Ref<pbString> text;
    const PB_INT length = pbBufferLength(buf);
    // A buffer of exactly 1024 bytes still takes the short way, where the string grows as the loop
    // reads.
    if (length > 1024) {
        // The bulk in one read into an array the string then owns; no code point needs less
        // than one byte, so the length bounds the count.
        const PB_INT max = std::min<PB_INT>(length, 67108864);
        // Well-formed UTF-8 without a leading byte order mark decodes the same under every flag:
        // straight from the buffer into an array of the exact size (shrinking a large block would
        // hand it back to the system, and the next conversion would fault its pages in again).
        // Anything else goes through the source, which knows the rules.
        const uint8_t *bytes = pbBufferBacking(buf);
        // Equality with max keeps buffers above 67108864 bytes off this path. The length test
        // above guarantees that the three bytes exist. A leading mark is left to the source,
        // because the flags decide whether it stays. The name bytes means the raw pointer here and
        // hides the byte source of the same name.
        if (cs == PB_CHARSET_UTF_8 && length == max && !(bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)) {
            // With a null array the call only counts: 1000 ASCII characters and 500 of two bytes
            // take 2000 bytes and give 1500. A result of 0 or less sends the buffer to the source
            // below.
            const PB_INT count = pb___CharsDecodeWellFormedUtf8(nullptr, 0, bytes, length);
            if (count > 0) {
                auto *exact = (PB_CHAR *)pbMemAllocN(count, sizeof(PB_CHAR));
                pb___CharsDecodeWellFormedUtf8(exact, count, bytes, length);
                // The string takes over the array, so nothing is freed here. The source has not
                // been read yet and is simply dropped with its reference.
                return pbStringCreateFromCharsUse(exact, count);
            }
        }
        auto *array = (PB_CHAR *)pbMemAllocN(max, sizeof(PB_CHAR));
        // May return fewer characters than the input holds, since max is capped; the loop at the
        // end fetches the rest.
        const PB_INT n = pbCharSourceReadChars(chars.get(), array, max);
        if (n == 0) {
            // With no characters there is no string to take over the array, so it is freed here.
            // The empty string gives the final loop something to append to.
            pbMemFree(array);
            text = pb::adopt(pbStringCreate());
        } else {
            // Gives back the unused tail: 3000 bytes of three-byte characters decode to 1000, a
            // third of the array.
            if (n < max) array = (PB_CHAR *)pbMemReallocN(array, n, sizeof(PB_CHAR));
            text = pb::adopt(pbStringCreateFromCharsUse(array, n));
        }
    } else {
        text = pb::adopt(pbStringCreate());
    }
    while (!pbCharSourceEnd(chars.get())) pbCharSourceRead(chars.get(), text.ptr(), -1);
    // Tested only once the source has reached its end, so an error in any read is seen. The text
    // decoded so far is then released and not returned.
    if (pbCharSourceError(chars.get())) return nullptr;
    return text.release();
}

pbString *pbCharsetConvertBufferToString(pbCharset cs, pbBuffer *buf)
{
    pbString *result = pbCharsetTryConvertBufferToStringWithFlags(cs, buf, 0);
    // With flags 0 invalid bytes are no error, so this stops the program only when the stream
    // itself fails.
    PB_ASSERT(result);
    return result;
}

pbBuffer *pbCharsetTryConvertStringToBufferWithFlags(pbCharset cs, pbString *pbs, pbCharsetFlags flags)
{
    PB_ASSERT(pbs);
    pb::Ref<pbBufferByteSink> bbs = pb::adopt(pbBufferByteSinkCreate());
    // The character sink writes to this byte-sink side of bbs, while bbs itself is kept to fetch
    // the finished buffer at the end.
    pb::Ref<pbByteSink> bytes = pb::adopt(pbBufferByteSinkByteSink(bbs.get()));
    pb::Ref<pbCharSink> chars = pb::adopt(pbCharsetCreateCharSink(bytes.get(), cs, flags));
    pbCharSinkWrite(chars.get(), pbs);
    // Must come before the error test and the fetch. A map sink holds back the last character with
    // its marks and caches up to 1023 bytes, so without the flush a short text would leave the
    // buffer empty.
    pbCharSinkFlush(chars.get());
    // Covers the write and the flush together, since neither result is looked at above.
    if (pbCharSinkError(chars.get())) return nullptr;
    return pbBufferByteSinkBuffer(bbs.get());
}

// With flags 0 a character that a code page lacks turns into the sink's replacement byte and does
// not trip the assertion.
pbBuffer *pbCharsetConvertStringToBuffer(pbCharset cs, pbString *pbs)
{
    pbBuffer *result = pbCharsetTryConvertStringToBufferWithFlags(cs, pbs, 0);
    PB_ASSERT(result);
    return result;
}

}  // extern "C"
