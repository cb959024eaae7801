/* IDNA per label and per name. Beyond RFC 3490's steps, ToASCII refuses a label that holds a label
   separator before or after Nameprep (U+2024 prepares to "."), so a valid label never splits in two
   where a name is joined again, and an ASCII form holding a C0 control or DEL, which would cut a C
   string or a line. */
#include "in/dns/in_dns_idna.h"
#include "in/dns/in_dns_idna_private.h"

#include "in/dns/in_dns_punycode.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "rfc/stringprep/rfc_stringprep_profile_nameprep.h"

namespace {

using Str = pb::Ref<pbString>;

constexpr PB_INT maxLabelLength = 63;
constexpr PB_INT acePrefixLength = 4;
constexpr PB_CHAR acePrefix[acePrefixLength] = {'x', 'n', '-', '-'};

bool isSeparator(PB_CHAR c) { return c == 0x002E || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

template <class Pred>
bool any(pbString *s, Pred pred)
{
    const PB_CHAR *chars = pbStringBacking(s);
    for (PB_INT i = 0, n = pbStringLength(s); i < n; i++)
        if (pred(chars[i])) return true;
    return false;
}

bool hasNonAscii(pbString *s) { return any(s, [](PB_CHAR c) { return c > 0x7F; }); }
bool hasSeparator(pbString *s) { return any(s, isSeparator); }
bool hasControl(pbString *s) { return any(s, [](PB_CHAR c) { return c < 0x20 || c == 0x7F; }); }

bool beginsWithAcePrefix(pbString *s)
{
    if (pbStringLength(s) < acePrefixLength) return false;
    const PB_CHAR *chars = pbStringBacking(s);
    for (PB_INT i = 0; i < acePrefixLength; i++) {
        PB_CHAR c = chars[i];
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (c != acePrefix[i]) return false;
    }
    return true;
}

bool isLdh(PB_CHAR c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'; }

// STD 3: no ASCII code point but letters, digits and hyphens, and no hyphen at either end.
bool passesStd3(pbString *s)
{
    if (any(s, [](PB_CHAR c) { return c <= 0x7F && !isLdh(c); })) return false;
    const PB_INT n = pbStringLength(s);
    return n == 0 || (pbStringCharAt(s, 0) != '-' && pbStringCharAt(s, n - 1) != '-');
}

}  // namespace

pbString *in___DnsIdnaLabelTryToAscii(pbString *idnLabel, PB_BOOL allowUnassigned, PB_BOOL useStd3AsciiRules)
{
    PB_ASSERT(idnLabel);
    if (hasSeparator(idnLabel)) return nullptr;
    auto label = pb::retain(idnLabel);
    if (hasNonAscii(label.get())) {
        label.reset(rfcStringprepProfileNameprep(label.get(), allowUnassigned));
        if (!label || hasSeparator(label.get())) return nullptr;
    }
    if (pbStringLength(label.get()) == 0) return nullptr;
    if (useStd3AsciiRules && !passesStd3(label.get())) return nullptr;
    if (hasNonAscii(label.get())) {
        if (beginsWithAcePrefix(label.get())) return nullptr;
        auto encoded = pb::adopt(inDnsPunycodeTryEncode(label.get(), maxLabelLength - acePrefixLength));
        if (!encoded) return nullptr;
        pbStringPrependChars(encoded.ptr(), acePrefix, acePrefixLength);
        label = std::move(encoded);
    }
    const PB_INT length = pbStringLength(label.get());
    if (length < 1 || length > maxLabelLength) return nullptr;
    if (hasControl(label.get())) return nullptr;
    // The ASCII form itself, not only what the label held before encoding.
    if (useStd3AsciiRules && !passesStd3(label.get())) return nullptr;
    return label.release();
}

PB_BOOL in___DnsIdnaAsciiLabelOk(const PB_CHAR *chars, PB_INT length, PB_BOOL useStd3AsciiRules)
{
    if (length < 1 || length > maxLabelLength) return PB_FALSE;
    for (PB_INT i = 0; i < length; i++) {
        const PB_CHAR c = chars[i];
        if (c < 0x20 || c == '.' || c >= 0x7F || (useStd3AsciiRules && !isLdh(c))) return PB_FALSE;
    }
    return PB_BOOL_FROM(!useStd3AsciiRules || (chars[0] != '-' && chars[length - 1] != '-'));
}

PB_BOOL in___DnsIdnaLabelOk(pbString *idnLabel, PB_BOOL allowUnassigned, PB_BOOL useStd3AsciiRules)
{
    return Str::adopt(in___DnsIdnaLabelTryToAscii(idnLabel, allowUnassigned, useStd3AsciiRules)) ? PB_TRUE : PB_FALSE;
}

pbString *in___DnsIdnaLabelToUnicode(pbString *adnLabel, PB_BOOL allowUnassigned, PB_BOOL useStd3AsciiRules)
{
    PB_ASSERT(in___DnsIdnaLabelOk(adnLabel, allowUnassigned, useStd3AsciiRules));
    const PB_INT length = pbStringLength(adnLabel);
    if (length < 1 || length > maxLabelLength) return pb::retain(adnLabel).release();
    auto prepared = pb::retain(adnLabel);
    if (hasNonAscii(prepared.get())) {
        prepared.reset(rfcStringprepProfileNameprep(prepared.get(), allowUnassigned));
        if (!prepared) return pb::retain(adnLabel).release();
    }
    if (!beginsWithAcePrefix(prepared.get())) return pb::retain(adnLabel).release();
    auto rest = Str::adopt(pbStringCreateFromInner(prepared.get(), acePrefixLength,
                                                   pbStringLength(prepared.get()) - acePrefixLength));
    auto decoded = Str::adopt(inDnsPunycodeTryDecode(rest.get(), maxLabelLength));
    if (!decoded) return pb::retain(adnLabel).release();
    // A decoded label that holds a separator fails here too: ToASCII refuses it.
    auto again = Str::adopt(in___DnsIdnaLabelTryToAscii(decoded.get(), allowUnassigned, useStd3AsciiRules));
    if (!again || !pbStringEqualsCaseFold(again.get(), prepared.get())) return pb::retain(adnLabel).release();
    return decoded.release();
}

namespace {

/* Checks every label of a name (one trailing separator dropped) and hands each valid one to
   each(start, count, ascii); false when the name is empty or a label fails. An ASCII label is
   checked in place; only a label with other code points becomes a string of its own. */
template <class Each>
bool eachLabel(pbString *maybeIdn, PB_BOOL allowUnassigned, PB_BOOL useStd3AsciiRules, Each each)
{
    PB_ASSERT(maybeIdn);
    const PB_CHAR *chars = pbStringBacking(maybeIdn);
    const PB_INT length = pbStringLength(maybeIdn);
    if (length == 0) return false;
    PB_INT start = 0;
    bool ascii = true;
    for (PB_INT i = 0; i <= length; i++) {
        const bool end = i == length;
        if (!end) {
            const PB_CHAR c = chars[i];
            if (c != '.' && (c < 0x80 || !isSeparator(c))) {
                ascii = ascii && c < 0x80;
                continue;
            }
        }
        if (end && start == length) break;  // one trailing separator is dropped
        if (ascii) {
            if (!in___DnsIdnaAsciiLabelOk(chars + start, i - start, useStd3AsciiRules) || !each(start, i - start, (pbString *)nullptr))
                return false;
        } else {
            auto label = Str::adopt(pbStringCreateFromInner(maybeIdn, start, i - start));
            if (!in___DnsIdnaLabelOk(label.get(), allowUnassigned, useStd3AsciiRules) || !each(start, i - start, label.get()))
                return false;
        }
        start = i + 1;
        ascii = true;
    }
    return true;
}

}  // namespace

pbVector *in___DnsIdnaLabelsTrySplit(pbString *maybeIdn, PB_BOOL allowUnassigned, PB_BOOL useStd3AsciiRules)
{
    auto labels = pb::adopt(pbVectorCreate());
    const bool ok = eachLabel(maybeIdn, allowUnassigned, useStd3AsciiRules, [&](PB_INT start, PB_INT count, pbString *label) {
        auto text = label ? pb::retain(label) : Str::adopt(pbStringCreateFromInner(maybeIdn, start, count));
        pbVectorAppendString(labels.ptr(), text.get());
        return true;
    });
    return ok ? labels.release() : nullptr;
}

PB_BOOL in___DnsIdnaDomainNameOk(pbString *maybeIdn, PB_BOOL allowUnassigned, PB_BOOL useStd3AsciiRules)
{
    return eachLabel(maybeIdn, allowUnassigned, useStd3AsciiRules, [](PB_INT, PB_INT, pbString *) { return true; })
               ? PB_TRUE
               : PB_FALSE;
}

namespace {

/* The name with each label converted: convert(start, count, label) gives a label's new form, or
   null when it stays as it is. A name whose labels all stay, joined by ".", is returned itself
   without its trailing separator. */
template <class Convert>
pbString *convertLabels(pbString *name, PB_BOOL allowUnassigned, PB_BOOL useStd3AsciiRules, Convert convert)
{
    Str out;
    PB_INT kept = 0;  // the leading part of name that holds the result so far while out is null
    const bool labels = eachLabel(name, allowUnassigned, useStd3AsciiRules, [&](PB_INT start, PB_INT count, pbString *label) {
        auto converted = Str::adopt(convert(start, count, label));
        if (!out) {
            if (!converted && (start == 0 || pbStringCharAt(name, start - 1) == '.')) {
                kept = start + count;
                return true;
            }
            out = Str::adopt(pbStringCreateFromLeading(name, kept));
        }
        if (start) pbStringAppendChar(out.ptr(), '.');
        if (converted)
            pbStringAppend(out.ptr(), converted.get());
        else
            pbStringAppendInner(out.ptr(), name, start, count);
        return true;
    });
    PB_ASSERT(labels);
    if (out) return out.release();
    return kept == pbStringLength(name) ? pb::retain(name).release() : pbStringCreateFromLeading(name, kept);
}

}  // namespace

pbString *in___DnsIdnaDomainNameToAscii(pbString *idn, PB_BOOL allowUnassigned, PB_BOOL useStd3AsciiRules)
{
    PB_ASSERT(idn);
    return convertLabels(idn, allowUnassigned, useStd3AsciiRules, [&](PB_INT, PB_INT, pbString *label) -> pbString * {
        if (!label) return nullptr;
        pbString *ascii = in___DnsIdnaLabelTryToAscii(label, allowUnassigned, useStd3AsciiRules);
        PB_ASSERT(ascii);
        return ascii;
    });
}

pbString *in___DnsIdnaDomainNameToUnicode(pbString *adn, PB_BOOL allowUnassigned, PB_BOOL useStd3AsciiRules)
{
    PB_ASSERT(adn);
    return convertLabels(adn, allowUnassigned, useStd3AsciiRules, [&](PB_INT start, PB_INT count, pbString *label) -> pbString * {
        // An ASCII label stays as it is unless it holds the ACE prefix.
        if (!label) {
            if (count < acePrefixLength) return nullptr;
            auto inner = Str::adopt(pbStringCreateFromInner(adn, start, count));
            if (!beginsWithAcePrefix(inner.get())) return nullptr;
            return in___DnsIdnaLabelToUnicode(inner.get(), allowUnassigned, useStd3AsciiRules);
        }
        return in___DnsIdnaLabelToUnicode(label, allowUnassigned, useStd3AsciiRules);
    });
}

pbString *in___DnsIdnaLabelsCompose(pbVector *idnLabels)
{
    PB_ASSERT(idnLabels);
    const PB_INT n = pbVectorLength(idnLabels);
    PB_ASSERT(n > 0);
    auto name = pb::adopt(pbStringCreate());
    for (PB_INT i = 0; i < n; i++) {
        auto item = pb::adopt(pbVectorObjAt(idnLabels, i));
        auto text = Str::adopt(pbObjToString(item.get()));
        if (i > 0) pbStringAppendChar(name.ptr(), '.');
        pbStringAppend(name.ptr(), text.get());
    }
    return name.release();
}

PB_BOOL inDnsIdnaLabelOk(pbString *idnLabel) { return in___DnsIdnaLabelOk(idnLabel, PB_TRUE, PB_FALSE); }

pbString *inDnsIdnaLabelToAscii(pbString *idnLabel)
{
    pbString *ascii = in___DnsIdnaLabelTryToAscii(idnLabel, PB_TRUE, PB_FALSE);
    PB_ASSERT(ascii);
    return ascii;
}

pbString *inDnsIdnaLabelToUnicode(pbString *adnLabel) { return in___DnsIdnaLabelToUnicode(adnLabel, PB_TRUE, PB_FALSE); }

PB_BOOL inDnsIdnaDomainNameOk(pbString *idn) { return in___DnsIdnaDomainNameOk(idn, PB_TRUE, PB_FALSE); }

pbString *inDnsIdnaDomainNameToAscii(pbString *idn) { return in___DnsIdnaDomainNameToAscii(idn, PB_TRUE, PB_FALSE); }

pbString *inDnsIdnaDomainNameToUnicode(pbString *adn) { return in___DnsIdnaDomainNameToUnicode(adn, PB_TRUE, PB_FALSE); }

PB_BOOL inDnsIdnaDomainNameEquals(pbString *idnA, pbString *idnB)
{
    auto a = Str::adopt(inDnsIdnaDomainNameToUnicode(idnA));
    auto b = Str::adopt(inDnsIdnaDomainNameToUnicode(idnB));
    pbStringToCaseFold(a.ptr());
    pbStringToCaseFold(b.ptr());
    return pbStringEquals(a.get(), b.get());
}
