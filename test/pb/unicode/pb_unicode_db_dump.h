// Text dump of the nine Unicode lookups over every code point, shared by the test program and the
// dump tool (tools/unicode/unicode_db_dump.cpp); tools/unicode/check_unicode_db.py compares it with
// the database and the committed digests hash it section by section.
//
// Format, one section per lookup, each opened by "# <name>":
//   genc, cccv, script, decimal: runs of equal value, "XXXX..YYYY value".
//   cdm: every code point with a mapping, "XXXX length type: AAAA BBBB ...".
//   upper, lower, fold: every code point with a mapping, "XXXX length: AAAA ...".
//   comp: every composing pair, "FIRST SECOND COMPOSITE", probed for every code point as the first
//     with every second code point of a two-code-point canonical mapping, and for every first code
//     point of such a mapping with every code point of planes 0 and 1 as the second.
// A broken contract (a count or type cell not written, a count that does not match the pointer,
// a result that changes without cells) gives a line "XXXX ERROR ..." that no expected dump holds.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pb/unicode/pb_unicode_db_private.h"

namespace pb_unicode_db_dump {

inline constexpr const char *kSections[] = {"genc", "cccv",  "script", "decimal", "cdm",
                                            "comp", "upper", "lower",  "fold"};
inline constexpr PB_CHAR kCodePoints = 0x110000;
inline constexpr PB_INT kUnwritten = -0x5A5A;
// The second probe of the compositions stays in planes 0 and 1, where the second code points lie,
// to keep the dump fast.
inline constexpr PB_CHAR kSecondPlanesEnd = 0x20000;

inline void appendf(std::string &out, const char *format, auto... args)
{
    char line[96];
    const int length = snprintf(line, sizeof line, format, args...);
    out.append(line, static_cast<size_t>(length));
}

inline void dumpRuns(std::string &out, PB_INT (*lookup)(PB_CHAR))
{
    PB_CHAR start = 0;
    PB_INT value = lookup(0);
    for (PB_CHAR ch = 1; ch <= kCodePoints; ch++) {
        const PB_INT next = ch < kCodePoints ? lookup(ch) : value + 1;
        if (next == value) continue;
        appendf(out, "%04X..%04X %lld\n", start, ch - 1, static_cast<long long>(value));
        start = ch;
        value = next;
    }
}

inline void appendSequence(std::string &out, const PB_CHAR *sequence, PB_INT length)
{
    out += ':';
    for (PB_INT i = 0; i < length; i++) appendf(out, " %04X", sequence[i]);
    out += '\n';
}

inline void dumpCase(std::string &out, const PB_CHAR *(*lookup)(PB_CHAR, PB_INT *))
{
    for (PB_CHAR ch = 0; ch < kCodePoints; ch++) {
        PB_INT length = kUnwritten;
        const PB_CHAR *sequence = lookup(ch, &length);
        if (lookup(ch, nullptr) != sequence) appendf(out, "%04X ERROR result differs without a cell\n", ch);
        if (!sequence) {
            if (length != 0) appendf(out, "%04X ERROR null with count %lld\n", ch, static_cast<long long>(length));
            continue;
        }
        if (length < 1 || length > 3) {
            appendf(out, "%04X ERROR count %lld\n", ch, static_cast<long long>(length));
            continue;
        }
        appendf(out, "%04X %lld", ch, static_cast<long long>(length));
        appendSequence(out, sequence, length);
    }
}

inline void dumpDecompositions(std::string &out)
{
    for (PB_CHAR ch = 0; ch < kCodePoints; ch++) {
        PB_INT length = kUnwritten, type = kUnwritten;
        const PB_CHAR *sequence = pb___UnicodeCdmDbLookup(ch, &length, &type);
        PB_INT lengthOnly = kUnwritten, typeOnly = kUnwritten;
        if (pb___UnicodeCdmDbLookup(ch, nullptr, nullptr) != sequence ||
            pb___UnicodeCdmDbLookup(ch, &lengthOnly, nullptr) != sequence ||
            pb___UnicodeCdmDbLookup(ch, nullptr, &typeOnly) != sequence || lengthOnly != length ||
            typeOnly != type)
            appendf(out, "%04X ERROR result differs with a null cell\n", ch);
        if (!sequence) {
            if (length != 0 || type != PB_UNICODE_CDMT_NONE)
                appendf(out, "%04X ERROR null with cells written wrong\n", ch);
            continue;
        }
        if (length < 1 || length > 18 || type < PB_UNICODE_CDMT_CANONICAL || type > PB_UNICODE_CDMT_COMPAT) {
            appendf(out, "%04X ERROR length %lld type %lld\n", ch, static_cast<long long>(length),
                    static_cast<long long>(type));
            continue;
        }
        appendf(out, "%04X %lld %lld", ch, static_cast<long long>(length), static_cast<long long>(type));
        appendSequence(out, sequence, length);
    }
}

struct Composition {
    PB_CHAR first, second, composite;
    auto operator<=>(const Composition &) const = default;
};

struct CompositionProbe {
    std::vector<Composition> found;
    std::string errors;

    void probe(PB_CHAR first, PB_CHAR second)
    {
        PB_CHAR composite = 0x5A5A5A5A;
        const PB_BOOL composes = pb___UnicodeCompDbLookup(first, second, &composite);
        if (composes == PB_FALSE && composite == 0) return;
        if (composes != PB_TRUE || composite == 0 || pb___UnicodeCompDbLookup(first, second, nullptr) != PB_TRUE)
            appendf(errors, "%04X ERROR with %04X: result %d cell %04X\n", first, second, composes, composite);
        else
            found.push_back({first, second, composite});
    }
};

inline void dumpCompositions(std::string &out)
{
    // The candidate code points come from the decomposition lookup itself, so the dump needs no data.
    std::vector<PB_CHAR> firsts, seconds;
    for (PB_CHAR ch = 0; ch < kCodePoints; ch++) {
        PB_INT length = 0, type = 0;
        const PB_CHAR *sequence = pb___UnicodeCdmDbLookup(ch, &length, &type);
        if (length != 2 || type != PB_UNICODE_CDMT_CANONICAL) continue;
        firsts.push_back(sequence[0]);
        seconds.push_back(sequence[1]);
    }
    for (auto *set : {&firsts, &seconds}) {
        std::sort(set->begin(), set->end());
        set->erase(std::unique(set->begin(), set->end()), set->end());
    }
    // Bytes, read through a plain pointer in the loop below: at -O0 a bit vector's element access
    // was a quarter of this dump.
    std::vector<unsigned char> isSecondBytes(kSecondPlanesEnd);
    for (PB_CHAR second : seconds)
        if (second < kSecondPlanesEnd) isSecondBytes[second] = 1;
    const unsigned char *isSecond = isSecondBytes.data();

    // Some hundred million probes: the lookup may run on any number of threads, so use them all.
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    std::vector<CompositionProbe> probes(workers);
    std::vector<std::thread> threads;
    for (unsigned worker = 0; worker < workers; worker++)
        threads.emplace_back([&, worker] {
            CompositionProbe &probe = probes[worker];
            for (PB_CHAR first = worker; first < kCodePoints; first += workers)
                for (PB_CHAR second : seconds) probe.probe(first, second);
            for (size_t i = worker; i < firsts.size(); i += workers) {
                const PB_CHAR first = firsts[i];
                for (PB_CHAR second = 0; second < kSecondPlanesEnd; second++)
                    if (!isSecond[second]) probe.probe(first, second);
            }
        });
    std::vector<Composition> found;
    for (unsigned worker = 0; worker < workers; worker++) {
        threads[worker].join();
        out += probes[worker].errors;
        found.insert(found.end(), probes[worker].found.begin(), probes[worker].found.end());
    }
    std::sort(found.begin(), found.end());
    for (const Composition &c : found) appendf(out, "%04X %04X %04X\n", c.first, c.second, c.composite);
}

// Appends the section of one lookup, header line included.
inline void dumpSection(std::string_view name, std::string &out)
{
    appendf(out, "# %.*s\n", static_cast<int>(name.size()), name.data());
    if (name == "genc") dumpRuns(out, pb___UnicodeGencDbLookup);
    if (name == "cccv") dumpRuns(out, pb___UnicodeCccvDbLookup);
    if (name == "script") dumpRuns(out, pb___UnicodeScriptDbLookup);
    if (name == "decimal") dumpRuns(out, pb___UnicodeDecimalDbLookup);
    if (name == "cdm") dumpDecompositions(out);
    if (name == "comp") dumpCompositions(out);
    if (name == "upper") dumpCase(out, pb___UnicodeUpperCaseDbLookup);
    if (name == "lower") dumpCase(out, pb___UnicodeLowerCaseDbLookup);
    if (name == "fold") dumpCase(out, pb___UnicodeCaseFoldDbLookup);
}

// FNV-1a, 64 bits: enough to notice any change of a section, which is all the digests are for.
inline uint64_t digest(std::string_view text)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace pb_unicode_db_dump
