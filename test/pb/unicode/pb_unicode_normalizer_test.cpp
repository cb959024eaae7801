#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/unicode/pb_unicode_db_private.h"
#include "pb/unicode/pb_unicode_normalizer.h"
#include "pb/unicode/pb_unicode_normalizer_private.h"
#include "pb/unicode/pb_unicode_properties.h"
#include "pb/unicode/unicode_test_support.h"
#include "support/pb_test_support.h"

namespace pb_unicode_normalizer_test {

namespace {

using Chars = std::vector<PB_CHAR>;
using Str = pb::Ref<pbString>;
using Norm = pb::Ref<pbUnicodeNormalizer>;

constexpr PB_INT kForms[] = {PB_UNICODE_NORMAL_FORM_C, PB_UNICODE_NORMAL_FORM_KC, PB_UNICODE_NORMAL_FORM_D,
                             PB_UNICODE_NORMAL_FORM_KD};
constexpr const char *kFormNames[] = {"C", "KC", "D", "KD"};

Str str(const Chars &chars)
{
    return pb::adopt(chars.empty() ? pbStringCreate() : pbStringCreateFromCharsCopy(chars.data(), (PB_INT)chars.size()));
}

Chars chars(pbString *pbs) { return Chars(pbStringBacking(pbs), pbStringBacking(pbs) + pbStringLength(pbs)); }

Chars normalize(const Chars &in, PB_INT nf)
{
    Str s = str(in);
    pbStringNormalize(s.ptr(), nf);
    return chars(s.get());
}

Chars readAll(pbUnicodeNormalizer *norm)
{
    Chars out((size_t)pbUnicodeNormalizerReadable(norm));
    EXPECT_EQ(pbUnicodeNormalizerReadChars(norm, out.data(), (PB_INT)out.size()), (PB_INT)out.size());
    return out;
}

std::string sourceDir()
{
    const char *dir = getenv("ZN_SOURCE_DIR");
    if (dir && *dir) return dir;
    for (const char *candidate : {".", "../..", "../../.."})
        if (std::ifstream(std::string(candidate) + "/test/data/pb/normalization_test.txt").good()) return candidate;
    return ".";
}

/* One line of the conformance test: source, NFC, NFD, NFKC, NFKD. */
struct Line {
    int part;
    Chars columns[5];
};

std::vector<Line> readConformanceLines()
{
    std::ifstream in(sourceDir() + "/test/data/pb/normalization_test.txt");
    std::vector<Line> lines;
    int part = -1;
    for (std::string text; std::getline(in, text);) {
        if (text.empty() || text[0] == '#') continue;
        if (text[0] == '@') {
            part = std::atoi(text.c_str() + 5);
            continue;
        }
        Line line{part, {}};
        std::stringstream fields(text);
        std::string field;
        for (int i = 0; i < 5 && std::getline(fields, field, ';'); i++) {
            std::stringstream cps(field);
            for (std::string hex; cps >> hex;) line.columns[i].push_back((PB_CHAR)std::stoul(hex, nullptr, 16));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

/* Read once per process: several tests go through the whole file. */
const std::vector<Line> &conformanceLines()
{
    static const std::vector<Line> lines = readConformanceLines();
    return lines;
}

/* The column a form expects for each source column, as the test file defines it. */
const Chars &expected(const Line &line, PB_INT nf, int source)
{
    const bool compatible = source >= 3;  // NFKC and NFKD columns normalise alike under C and D
    switch (nf) {
    case PB_UNICODE_NORMAL_FORM_C: return line.columns[compatible ? 3 : 1];
    case PB_UNICODE_NORMAL_FORM_D: return line.columns[compatible ? 4 : 2];
    case PB_UNICODE_NORMAL_FORM_KC: return line.columns[3];
    default: return line.columns[4];
    }
}

TEST(UnicodeNormalizerTest, ConformanceInOnePiece)
{
    const std::vector<Line> &lines = conformanceLines();
    ASSERT_GT(lines.size(), 19000u) << "test/data/pb/normalization_test.txt";
    int failures = 0;
    for (const Line &line : lines)
        for (int f = 0; f < 4; f++)
            for (int source = 0; source < 5; source++) {
                if (normalize(line.columns[source], kForms[f]) == expected(line, kForms[f], source)) continue;
                ADD_FAILURE() << "NF" << kFormNames[f] << " of column " << source + 1 << " of "
                              << testing::PrintToString(line.columns[0]);
                if (++failures > 20) return;
            }
}

TEST(UnicodeNormalizerTest, ConformanceStreamedInRandomChunks)
{
    // One normaliser per form runs through every line; each line is a text ended by a flush,
    // written in chunks of 1..6 code points with reads of random sizes in between.
    const std::vector<Line> &lines = conformanceLines();
    std::mt19937 random(20240916);
    int failures = 0;
    for (int f = 0; f < 4; f++) {
        Norm norm = pb::adopt(pbUnicodeNormalizerCreate(kForms[f]));
        for (const Line &line : lines) {
            for (int source = 0; source < 5; source += 2) {
                const Chars &in = line.columns[source];
                Str out = pb::adopt(pbStringCreate());
                for (size_t at = 0; at < in.size();) {
                    size_t n = std::min(in.size() - at, (size_t)(random() % 6 + 1));
                    pbUnicodeNormalizerWriteChars(norm.get(), in.data() + at, (PB_INT)n);
                    at += n;
                    pbUnicodeNormalizerRead(norm.get(), out.ptr(), (PB_INT)(random() % 4));
                }
                pbUnicodeNormalizerFlush(norm.get());
                pbUnicodeNormalizerRead(norm.get(), out.ptr(), -1);
                EXPECT_EQ(pbUnicodeNormalizerReadable(norm.get()), 0);
                if (chars(out.get()) == expected(line, kForms[f], source)) continue;
                ADD_FAILURE() << "streamed NF" << kFormNames[f] << " of column " << source + 1 << " of "
                              << testing::PrintToString(line.columns[0]);
                if (++failures > 20) return;
            }
        }
    }
}

TEST(UnicodeNormalizerTest, CodePointsOutsidePartOneAreUnchanged)
{
    // A flag per code point: a set's lookup, four times over every code point, was a fifth of the suite.
    std::vector<unsigned char> listed(0x110000);
    size_t listedCount = 0;
    for (const Line &line : conformanceLines())
        if (line.part == 1 && !listed[line.columns[0][0]]) {
            listed[line.columns[0][0]] = 1;
            listedCount++;
        }
    ASSERT_GT(listedCount, 10000u);

    // Surrogates are left out: the normaliser drops them as lone code units.
    for (int f = 0; f < 4; f++) {
        Norm norm = pb::adopt(pbUnicodeNormalizerCreate(kForms[f]));
        int failures = 0;
        for (PB_CHAR ch = 0; ch <= 0x10FFFF; ch++) {
            if ((ch >= 0xD800 && ch <= 0xDFFF) || listed[ch]) continue;
            pbUnicodeNormalizerWriteChar(norm.get(), ch);
            pbUnicodeNormalizerFlush(norm.get());
            PB_CHAR out[2] = {};
            PB_INT n = pbUnicodeNormalizerReadChars(norm.get(), out, 2);
            if (n == 1 && out[0] == ch) continue;
            ADD_FAILURE() << "NF" << kFormNames[f] << " changes U+" << std::hex << ch;
            if (++failures > 10) break;
        }
    }
}

TEST(UnicodeNormalizerTest, NothingFromU30000OnTakesPartInNormalisation)
{
    // The normaliser's lookup table stops at U+30000 and treats the rest as plain starters.
    int failures = 0;
    for (PB_CHAR ch = 0; ch <= 0x10FFFF && failures < 10; ch++) {
        PB_INT length = 0;
        const PB_CHAR *map = pb___UnicodeCdmDbLookup(ch, &length, nullptr);
        if (ch < 0x30000) {
            for (PB_INT i = 0; i < length; i++)
                if (map[i] >= 0x30000) {
                    ADD_FAILURE() << "U+" << std::hex << ch << " decomposes to U+" << map[i];
                    failures++;
                }
            continue;
        }
        if (map || pb___UnicodeCccvDbLookup(ch) != 0) {
            ADD_FAILURE() << "U+" << std::hex << ch << " decomposes or combines";
            failures++;
        }
    }
}

TEST(UnicodeNormalizerTest, FormCSplitsBeforeWhatNothingEarlierCanJoin)
{
    // Against the character data for every value; surrogates and values above U+10FFFF never split.
    int failures = 0;
    for (PB_CHAR ch = 0; ch <= 0x110000 && failures < 10; ch++) {
        const bool expected = ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF) && !pbtest::joinsBackward(ch);
        if (pb___UnicodeNormalizerSplitsBefore(ch) == expected) continue;
        ADD_FAILURE() << "U+" << std::hex << ch << (expected ? " does not split" : " splits");
        failures++;
    }
    EXPECT_FALSE(pb___UnicodeNormalizerSplitsBefore(0xFFFFFFFF));

    // Where the text splits, its two sides normalise apart; elsewhere they join.
    struct Case {
        Chars text;
        size_t at;
        bool splits;
    } cases[] = {
        {{'e', 0x301}, 1, false},           {{0x5D1, 0x5BC, 0x5B8}, 2, false},  // composes; reorders
        {{0x1100, 0x1161}, 1, false},       {{0xB47, 0xB3E}, 1, false},         // starters that compose
        {{'a', 0x344}, 1, false},           {{'a', 0x301, 0x387, 0x301}, 2, true},
        {{0xE9, 0x301, 'e', 0x301}, 2, true}, {{0x1100, 0xAC00, 0x11A8}, 1, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pb___UnicodeNormalizerSplitsBefore(c.text[c.at]), c.splits) << testing::PrintToString(c.text);
        Chars apart = normalize(Chars(c.text.begin(), c.text.begin() + (long)c.at), PB_UNICODE_NORMAL_FORM_C);
        const Chars right = normalize(Chars(c.text.begin() + (long)c.at, c.text.end()), PB_UNICODE_NORMAL_FORM_C);
        apart.insert(apart.end(), right.begin(), right.end());
        EXPECT_EQ(normalize(c.text, PB_UNICODE_NORMAL_FORM_C) == apart, c.splits) << testing::PrintToString(c.text);
    }
}

/* The stream's result for a whole text: write, flush, read everything. */
Chars streamed(const Chars &in, PB_INT nf)
{
    Norm norm = pb::adopt(pbUnicodeNormalizerCreate(nf));
    pbUnicodeNormalizerWriteChars(norm.get(), in.data(), (PB_INT)in.size());
    pbUnicodeNormalizerFlush(norm.get());
    return readAll(norm.get());
}

TEST(UnicodeNormalizerTest, WholeStringsAgreeWithTheStream)
{
    // pbStringNormalize takes unchanged runs over as they are; the stream is the reference.
    std::vector<Chars> texts;
    Chars all;
    for (const Line &line : conformanceLines()) all.insert(all.end(), line.columns[0].begin(), line.columns[0].end());
    texts.push_back(all);

    const std::vector<std::pair<PB_CHAR, PB_CHAR>> pools = {
        {'a', 'z'},       {0xC0, 0x17F},     {0x300, 0x36F},   {0x1100, 0x1175}, {0x11A7, 0x11C3},
        {0xAC00, 0xAC60}, {0xD800, 0xDFFF},  {0xFB00, 0xFB06}, {0x3300, 0x3310}, {0x0F71, 0x0F81},
        {0x1D15E, 0x1D16F}, {0x0B3E, 0x0B57}, {0x05B0, 0x05C5}, {0x2000, 0x2011}, {0x1E0A, 0x1E0F},
    };
    std::mt19937 random(7);
    for (int t = 0; t < 40; t++) {
        Chars text;
        while (text.size() < 3000) {
            auto [first, last] = pools[random() % pools.size()];
            size_t run = random() % 5 + 1;
            for (size_t k = 0; k < run; k++) text.push_back(first + (PB_CHAR)(random() % (last - first + 1)));
        }
        texts.push_back(text);
    }
    Chars longRun = {'x', 'a'};
    longRun.insert(longRun.end(), 5000, 0x5B0);
    longRun.insert(longRun.end(), {0x301, 'e', 0x301, 'y'});
    longRun.insert(longRun.end(), 5000, 0x301);
    texts.push_back(longRun);

    for (const Chars &text : texts)
        for (int f = 0; f < 4; f++)
            ASSERT_EQ(normalize(text, kForms[f]), streamed(text, kForms[f])) << "NF" << kFormNames[f] << " of "
                                                                             << text.size() << " code points";

    // A text that is already normal keeps its string.
    Str normal = str({'a', 0xE9, 0xAC00, 0xFB01});
    Str before = normal;
    pbStringNormalize(normal.ptr(), PB_UNICODE_NORMAL_FORM_C);
    EXPECT_EQ(normal.get(), before.get());
}

TEST(UnicodeNormalizerTest, WholeStringsFindEveryChangeInLongRuns)
{
    // Whole texts pass long runs many code points at a time: a code point that needs the algorithm
    // must be found wherever it stands in such a run, and at the very start of a text too. The
    // stream fed one code point at a time is the reference.
    struct Runs {
        std::vector<Chars> fillers;  // each repeated through the run
        std::vector<Chars> intruders;
        // Of the run before the intruder goes in; several stretches of sixteen, where what the
        // first stretches pass may decide how the later ones go.
        size_t length = 40;
    };
    const Runs runs[] = {
        {{{'a'}, {0xE9}, {0x4E00}, {0xAC00}, {0x1100}, {0x3042}},
         {
             {0x301}, {0x301, 0x316}, {0x1161}, {0x11A8}, {0xAC00}, {0xC5}, {0xFB01}, {0xF900}, {0x1E0A, 0x323},
             // jamo words between spaces and letters, one of them with a mark after it
             {0x1100, 0x1161, ' ', 0x1102, 0x1162, 0x11A8, 'e', 0x301, '.', 0x1100, 0x1161, 0x11A8, 0x301},
         }},
        // Letters of scripts whose blocks also hold marks or singletons: a singleton, a decomposing
        // letter, or a mark of the script before one that goes first; a mark after a code point of
        // another script, the two the only ones in their stretch outside the run passed before.
        {{{0x436}, {0x3B1}, {0x5D0}, {0x628}, {0x1F600}},
         {{0x483, 0x316}, {0x387}, {0x3AC}, {0x5B4, 0x5B0}, {0x64E, 0x64B}, {0x2F800}, {0x2615, 0x483}},
         72},
        // Scripts mixed in every stretch of sixteen (emoji with their joiners and selectors, kana
        // between ideographs), and code points that need a change right beside the letters the
        // mix is made of: a mark, a singleton, a decomposing letter.
        {{{0x43A, 0x20, 0x1F44D, 0x1F3FD, 0x200D, 0x2764, 0xFE0F, 0x4E2D, 0x3072, 0x30AB, 0xFF0C, 0x3B5},
          {0x4E2D, 0x306E, 0x304B, 0x3002, 0x8A9E, 0x30C6, 0x5D0, 0x627, 0x2615}},
         {{0x439}, {0x3099}, {0x304C}, {0x2001}, {0x20D0}, {0xFE20}, {0x2ADC}, {0x1D15E}, {0x1E94A}, {0xF900},
          // marks that decompose, or with what must not pass beside them
          {0x340}, {0x344}, {0x3099, 0x3099}, {0x3099, 0xD83D, 0xDE00}, {0x3099, 0xD800}},
         72},
    };
    auto oneByOne = [](const Chars &in, PB_INT nf) {
        Norm norm = pb::adopt(pbUnicodeNormalizerCreate(nf));
        for (PB_CHAR ch : in) pbUnicodeNormalizerWriteChar(norm.get(), ch);
        pbUnicodeNormalizerFlush(norm.get());
        return readAll(norm.get());
    };
    // With a change before the run too (U+00C5 decomposes), the run is copied while writing; with a
    // mark in its middle as well, which stops the scan, the scan after it goes on from what the
    // scan before it passed.
    for (const Runs &r : runs)
        for (const Chars &filler : r.fillers)
            for (const Chars &intruder : r.intruders)
                for (size_t at = 0; at <= r.length; at++)
                    for (size_t changed = 0; changed <= 2; changed++) {
                        Chars text;
                        for (size_t k = 0; k < r.length; k++) text.push_back(filler[k % filler.size()]);
                        if (changed == 2) text.insert(text.begin() + (ptrdiff_t)r.length / 2, 0x301);
                        text.insert(text.begin() + (ptrdiff_t)at, intruder.begin(), intruder.end());
                        if (changed) text.insert(text.begin(), 0xC5);
                        for (int f = 0; f < 4; f++)
                            ASSERT_EQ(normalize(text, kForms[f]), oneByOne(text, kForms[f]))
                                << "NF" << kFormNames[f] << ", U+" << std::hex << intruder[0] << " at " << std::dec
                                << at << " in a run of U+" << std::hex << filler[0] << std::dec << ", " << changed
                                << " stops before";
                    }
}

TEST(UnicodeNormalizerTest, ChunksLeaveWhatSingleCodePointsLeave)
{
    // Writing a chunk at once must leave the same readable text as writing it code point by code
    // point, after every chunk; random texts from a mixed pool.
    const std::vector<std::pair<PB_CHAR, PB_CHAR>> pools = {
        {'a', 'z'}, {0xC0, 0xFF}, {0x300, 0x315}, {0x1100, 0x1175}, {0x11A8, 0x11C2}, {0xAC00, 0xAC30},
        {0xD83D, 0xD83D}, {0xDE00, 0xDE02}, {0xFB00, 0xFB04}, {0x0B3E, 0x0B57}, {0x05B0, 0x05B4},
    };
    std::mt19937 random(11);
    for (PB_INT nf : kForms) {
        Norm chunked = pb::adopt(pbUnicodeNormalizerCreate(nf));
        Norm single = pb::adopt(pbUnicodeNormalizerCreate(nf));
        for (int round = 0; round < 300; round++) {
            Chars chunk;
            size_t n = random() % 12 + 1;
            while (chunk.size() < n) {
                auto [first, last] = pools[random() % pools.size()];
                size_t run = random() % 4 + 1;
                for (size_t k = 0; k < run; k++) chunk.push_back(first + (PB_CHAR)(random() % (last - first + 1)));
            }
            pbUnicodeNormalizerWriteChars(chunked.get(), chunk.data(), (PB_INT)chunk.size());
            for (PB_CHAR ch : chunk) pbUnicodeNormalizerWriteChar(single.get(), ch);
            ASSERT_EQ(readAll(chunked.get()), readAll(single.get())) << nf << " round " << round;
            if (round % 50 == 49) {
                pbUnicodeNormalizerFlush(chunked.get());
                pbUnicodeNormalizerFlush(single.get());
            }
        }
    }
}

/* The algorithm code point by code point, as plainly as it can be written: the reference for the
   normaliser's shorter roads. */
class Model {
public:
    explicit Model(PB_INT nf) : nf_(nf) {}

    void write(PB_CHAR ch)
    {
        if (ch >= 0xD800 && ch <= 0xDBFF) {
            high_ = ch;
            return;
        }
        if (ch >= 0xDC00 && ch <= 0xDFFF) {
            const PB_CHAR high = high_;
            high_ = 0;
            if (!high) return;
            ch = 0x10000 + ((high - 0xD800) << 10) + (ch - 0xDC00);
        } else {
            high_ = 0;
            if (ch > 0x10FFFF) return;
        }
        decompose(ch);
        order(false);
        if (composes()) compose();
    }

    void flush()
    {
        high_ = 0;
        order(true);
        if (!composes()) return;
        compose();
        starterIndex_ = (PB_INT)compose_.size();
        starterChar_ = 0;
        lastClass_ = 255;
    }

    PB_INT readable() const { return composes() ? starterIndex_ : (PB_INT)reorder_.size(); }

    Chars read(PB_INT max)
    {
        Chars &out = composes() ? compose_ : reorder_;
        const PB_INT n = std::min(readable(), max);
        Chars taken(out.begin(), out.begin() + n);
        out.erase(out.begin(), out.begin() + n);
        if (composes()) starterIndex_ -= n;
        return taken;
    }

private:
    bool composes() const { return nf_ == PB_UNICODE_NORMAL_FORM_C || nf_ == PB_UNICODE_NORMAL_FORM_KC; }

    void decompose(PB_CHAR ch)
    {
        if (ch >= 0xAC00 && ch <= 0xD7A3) {
            const PB_CHAR s = ch - 0xAC00;
            append(0x1100 + s / 588);
            append(0x1161 + (s % 588) / 28);
            if (s % 28) append(0x11A7 + s % 28);
            return;
        }
        PB_INT length = 0, type = 0;
        const PB_CHAR *map = pb___UnicodeCdmDbLookup(ch, &length, &type);
        const bool compatible = nf_ == PB_UNICODE_NORMAL_FORM_KC || nf_ == PB_UNICODE_NORMAL_FORM_KD;
        if (!map || (!compatible && type != PB_UNICODE_CDMT_CANONICAL)) {
            append(ch);
            return;
        }
        for (PB_INT i = 0; i < length; i++) decompose(map[i]);
    }

    void append(PB_CHAR ch)
    {
        decompose_.push_back(ch);
        classes_.push_back(pbUnicodeCccv(ch));
        if (classes_.back() == 0) lastStarter_ = (PB_INT)decompose_.size() - 1;
    }

    void order(bool final)
    {
        PB_INT count = (PB_INT)decompose_.size();
        if (!final) {
            count = lastStarter_ > 0 ? lastStarter_ : 0;
            if (count == 0) {
                if (decompose_.size() <= 4095) return;
                count = (PB_INT)decompose_.size();
            }
        }
        for (PB_INT i = 1; i < count; i++)
            for (PB_INT j = i; j > 0; j--) {
                if (classes_[j] == 0 || classes_[j] >= classes_[j - 1]) break;
                std::swap(decompose_[j], decompose_[j - 1]);
                std::swap(classes_[j], classes_[j - 1]);
            }
        reorder_.insert(reorder_.end(), decompose_.begin(), decompose_.begin() + count);
        decompose_.erase(decompose_.begin(), decompose_.begin() + count);
        classes_.erase(classes_.begin(), classes_.begin() + count);
        lastStarter_ = lastStarter_ >= count ? lastStarter_ - count : -1;
    }

    void compose()
    {
        for (PB_CHAR ch : reorder_) {
            const PB_INT c = pbUnicodeCccv(ch);
            if (starterIndex_ < (PB_INT)compose_.size() && (lastClass_ < c || (lastClass_ == 0 && c == 0))) {
                PB_CHAR to = 0;
                const PB_CHAR s = starterChar_;
                if (lastClass_ == 0 && s >= 0x1100 && s <= 0x1112 && ch >= 0x1161 && ch <= 0x1175)
                    to = 0xAC00 + ((s - 0x1100) * 21 + (ch - 0x1161)) * 28;
                else if (lastClass_ == 0 && s >= 0xAC00 && s <= 0xD7A3 && (s - 0xAC00) % 28 == 0 && ch >= 0x11A8 &&
                         ch <= 0x11C2)
                    to = s + (ch - 0x11A7);
                else
                    pb___UnicodeCompDbLookup(s, ch, &to);
                if (to) {
                    compose_[starterIndex_] = to;
                    starterChar_ = to;
                    continue;
                }
            }
            compose_.push_back(ch);
            if (c == 0) {
                starterIndex_ = (PB_INT)compose_.size() - 1;
                starterChar_ = ch;
                lastClass_ = 0;
            } else if (c > lastClass_) {
                lastClass_ = c;
            }
        }
        reorder_.clear();
        if ((PB_INT)compose_.size() - starterIndex_ > 4095) {
            starterIndex_ = (PB_INT)compose_.size();
            lastClass_ = 255;
        }
    }

    PB_INT nf_;
    PB_CHAR high_ = 0;
    Chars decompose_, reorder_, compose_;
    std::vector<PB_INT> classes_;  // of decompose_
    PB_INT lastStarter_ = -1;      // in decompose_
    PB_INT starterIndex_ = 0;
    PB_CHAR starterChar_ = 0;
    PB_INT lastClass_ = 255;
};

/* Random texts from code points that exercise the algorithm: starters that compose, marks of many
   classes, Hangul, compatibility characters, composition exclusions, surrogates; now and then a
   run of marks around the 4,095 bound. */
Chars randomText(std::mt19937 &random, bool longRuns)
{
    static const PB_CHAR pool[] = {
        'a', 'e', 'o', 'u', 'A', 'D', 'x', ' ', '.', 0xE9, 0xC5, 0xF6, 0x212B, 0x2126, 0x1E0A, 0x1E9B,  // starters
        0x300, 0x301, 0x308, 0x316, 0x323, 0x327, 0x334, 0x345, 0x5B0, 0x5B4, 0x93C, 0xF71, 0xF72, 0x3099,
        0x1D165, 0x340, 0x344, 0xF73,                                                                     // marks
        0x1100, 0x1112, 0x1161, 0x1175, 0x11A7, 0x11A8, 0x11C2, 0xAC00, 0xAC01, 0xD7A3, 0xB098,          // Hangul
        0xFB01, 0x2460, 0x3392, 0xFF21, 0xBD, 0x1C5, 0x2075, 0xFF8A, 0xFF9E, 0x3300,                      // compatibility
        0x958, 0x1D15E, 0x2ADC, 0xFB1D, 0x0B47, 0x0B3E, 0x0B57, 0x0CC6, 0x0CC2, 0x0CD5, 0x1025, 0x102E,  // exclusions, seconds
        0xD83D, 0xDE00, 0x110000,                                                                         // surrogates, too large
    };
    static const PB_CHAR marks[] = {0x301, 0x316, 0x5B0, 0x327, 0x300};
    Chars text;
    const size_t pieces = random() % 60;
    for (size_t piece = 0; piece < pieces; piece++) {
        if (longRuns && random() % 40 == 0) {
            // Other marks near the end land on either side of where the bound cuts the run.
            const size_t run = 4085 + random() % 25;
            const PB_CHAR mark = marks[random() % 5];
            for (size_t k = 0; k < run; k++)
                text.push_back(k % 500 == 499 || k + 8 >= run ? marks[random() % 5] : mark);
            continue;
        }
        text.push_back(pool[random() % (sizeof pool / sizeof pool[0])]);
    }
    return text;
}

TEST(UnicodeNormalizerTest, AgreesWithAPlainModel)
{
    // Each form: random texts through the model and through the normaliser, streamed in random
    // chunks with the readable count compared after every write and random reads in between, and
    // in one piece.
    std::mt19937 random(4095);
    int failures = 0;
    for (PB_INT nf : kForms) {
        Norm norm = pb::adopt(pbUnicodeNormalizerCreate(nf));
        for (int t = 0; t < 400 && failures < 10; t++) {
            const Chars text = randomText(random, t % 8 == 0);
            Model model(nf);
            Chars fromModel, fromNorm;
            for (size_t at = 0; at < text.size();) {
                const size_t pick = random() % 8;
                const size_t n = pick == 0 ? text.size() - at
                                           : std::min(text.size() - at, (size_t)(pick < 3 ? 1 : random() % 40 + 1));
                for (size_t k = 0; k < n; k++) model.write(text[at + k]);
                if (n == 1)
                    pbUnicodeNormalizerWriteChar(norm.get(), text[at]);
                else
                    pbUnicodeNormalizerWriteChars(norm.get(), text.data() + at, (PB_INT)n);
                at += n;
                if (pbUnicodeNormalizerReadable(norm.get()) != model.readable()) {
                    ADD_FAILURE() << "NF" << kFormNames[nf] << " text " << t << ": readable "
                                  << pbUnicodeNormalizerReadable(norm.get()) << ", model " << model.readable() << " after "
                                  << at << " of " << text.size();
                    failures++;
                    break;
                }
                const PB_INT max = random() % 2 ? 1 << 30 : (PB_INT)(random() % 5);
                const Chars part = model.read(max);
                fromModel.insert(fromModel.end(), part.begin(), part.end());
                Chars got((size_t)std::min(pbUnicodeNormalizerReadable(norm.get()), max));
                pbUnicodeNormalizerReadChars(norm.get(), got.data(), (PB_INT)got.size());
                fromNorm.insert(fromNorm.end(), got.begin(), got.end());
            }
            model.flush();
            pbUnicodeNormalizerFlush(norm.get());
            const Chars rest = model.read(1 << 30);
            fromModel.insert(fromModel.end(), rest.begin(), rest.end());
            const Chars restNorm = readAll(norm.get());
            fromNorm.insert(fromNorm.end(), restNorm.begin(), restNorm.end());
            if (fromNorm != fromModel) {
                ADD_FAILURE() << "streamed NF" << kFormNames[nf] << " of text " << t << " ("
                              << text.size() << " code points) differs from the model";
                failures++;
                pbUnicodeNormalizerClear(norm.get());
                continue;
            }

            // In one piece; strings hold no values above U+10FFFF.
            Chars inRange;
            for (PB_CHAR ch : text)
                if (ch <= 0x10FFFF) inRange.push_back(ch);
            Model whole(nf);
            for (PB_CHAR ch : inRange) whole.write(ch);
            whole.flush();
            if (normalize(inRange, nf) != whole.read(1 << 30)) {
                ADD_FAILURE() << "NF" << kFormNames[nf] << " of text " << t << " in one piece differs from the model";
                failures++;
            }
        }
    }
}

TEST(UnicodeNormalizerTest, Examples)
{
    struct Case { PB_INT nf; Chars in, out; } cases[] = {
        {PB_UNICODE_NORMAL_FORM_C, {'e', 0x301}, {0xE9}},
        {PB_UNICODE_NORMAL_FORM_D, {0xE9}, {'e', 0x301}},
        {PB_UNICODE_NORMAL_FORM_D, {0x1E0A, 0x323}, {'D', 0x323, 0x307}},
        {PB_UNICODE_NORMAL_FORM_KC, {0xFB01}, {'f', 'i'}},
        {PB_UNICODE_NORMAL_FORM_C, {0xFB01}, {0xFB01}},
        {PB_UNICODE_NORMAL_FORM_D, {0xAC01}, {0x1100, 0x1161, 0x11A8}},
        {PB_UNICODE_NORMAL_FORM_C, {0x1100, 0x1161, 0x11A8}, {0xAC01}},
        {PB_UNICODE_NORMAL_FORM_C, {0xAC00, 0x11A7}, {0xAC00, 0x11A7}},
        {PB_UNICODE_NORMAL_FORM_C, {0xD83D, 0xDE00, 'a'}, {0x1F600, 'a'}},  // surrogate pairs combine
        {PB_UNICODE_NORMAL_FORM_D, {0xDE00, 'a', 0xD83D}, {'a'}},         // lone ones are dropped
        {PB_UNICODE_NORMAL_FORM_KD, {0x110000, 'b'}, {'b'}},
        {PB_UNICODE_NORMAL_FORM_C, {}, {}},
        {PB_UNICODE_NORMAL_FORM_C, {0x301, 'e'}, {0x301, 'e'}},  // a leading mark has no starter
    };
    for (const Case &c : cases) {
        // Through the stream, since a string cannot hold values above U+10FFFF.
        Norm norm = pb::adopt(pbUnicodeNormalizerCreate(c.nf));
        pbUnicodeNormalizerWriteChars(norm.get(), c.in.data(), (PB_INT)c.in.size());
        pbUnicodeNormalizerFlush(norm.get());
        EXPECT_EQ(readAll(norm.get()), c.out) << testing::PrintToString(c.in);
    }
}

TEST(UnicodeNormalizerTest, ReadableGrowsAsStartersArrive)
{
    Norm norm = pb::adopt(pbUnicodeNormalizerCreate(PB_UNICODE_NORMAL_FORM_C));
    struct Step { PB_CHAR ch; PB_INT readable; } steps[] = {{'e', 0}, {0x301, 0}, {'x', 0}, {'y', 1}};
    for (const Step &s : steps) {
        pbUnicodeNormalizerWriteChar(norm.get(), s.ch);
        EXPECT_EQ(pbUnicodeNormalizerReadable(norm.get()), s.readable) << s.ch;
    }
    Str first = pb::adopt(pbStringCreate());
    EXPECT_EQ(pbUnicodeNormalizerRead(norm.get(), first.ptr(), -1), 1);
    EXPECT_EQ(chars(first.get()), (Chars{0xE9}));
    pbUnicodeNormalizerFlush(norm.get());
    EXPECT_EQ(readAll(norm.get()), (Chars{'x', 'y'}));

    // A flush ends the text: the next one does not compose with it.
    pbUnicodeNormalizerWriteChar(norm.get(), 'e');
    pbUnicodeNormalizerFlush(norm.get());
    pbUnicodeNormalizerWriteChar(norm.get(), 0x301);
    pbUnicodeNormalizerFlush(norm.get());
    EXPECT_EQ(readAll(norm.get()), (Chars{'e', 0x301}));

    // D passes on everything before the last starter.
    Norm d = pb::adopt(pbUnicodeNormalizerCreate(PB_UNICODE_NORMAL_FORM_D));
    const PB_CHAR text[] = {0xE9, 'a', 0x323, 0x301};
    pbUnicodeNormalizerWriteChars(d.get(), text, 4);
    EXPECT_EQ(pbUnicodeNormalizerReadable(d.get()), 2);
    PB_CHAR one[1];
    EXPECT_EQ(pbUnicodeNormalizerReadChars(d.get(), one, 1), 1);
    EXPECT_EQ(one[0], (PB_CHAR)'e');
    pbUnicodeNormalizerFlush(d.get());
    EXPECT_EQ(readAll(d.get()), (Chars{0x301, 'a', 0x323, 0x301}));

    // A high surrogate pending at a flush is dropped.
    pbUnicodeNormalizerWriteChar(d.get(), 0xD83D);
    pbUnicodeNormalizerFlush(d.get());
    pbUnicodeNormalizerWriteChar(d.get(), 0xDE00);
    pbUnicodeNormalizerFlush(d.get());
    EXPECT_EQ(pbUnicodeNormalizerReadable(d.get()), 0);
}

TEST(UnicodeNormalizerTest, ClearAbandonsTheText)
{
    for (PB_INT nf : kForms) {
        Norm norm = pb::adopt(pbUnicodeNormalizerCreate(nf));
        const PB_CHAR text[] = {'a', 'b', 0xD83D};
        pbUnicodeNormalizerWriteChars(norm.get(), text, 3);
        pbUnicodeNormalizerClear(norm.get());
        EXPECT_EQ(pbUnicodeNormalizerReadable(norm.get()), 0);
        pbUnicodeNormalizerWriteChar(norm.get(), 0xDE00);  // the pending high surrogate is gone
        pbUnicodeNormalizerWriteChar(norm.get(), 0x301);   // and so is the starter 'b'
        pbUnicodeNormalizerFlush(norm.get());
        EXPECT_EQ(readAll(norm.get()), (Chars{0x301})) << nf;
    }
}

TEST(UnicodeNormalizerTest, LongRunsWithoutAStarterArePassedOn)
{
    // 4,096 marks without a starter in front are passed on during writing, not only at the flush.
    for (PB_INT nf : kForms) {
        Norm norm = pb::adopt(pbUnicodeNormalizerCreate(nf));
        Chars marks(4095, 0x301);
        pbUnicodeNormalizerWriteChars(norm.get(), marks.data(), (PB_INT)marks.size());
        EXPECT_EQ(pbUnicodeNormalizerReadable(norm.get()), 0) << nf;
        pbUnicodeNormalizerWriteChar(norm.get(), 0x301);
        EXPECT_EQ(pbUnicodeNormalizerReadable(norm.get()), 4096) << nf;
        pbUnicodeNormalizerFlush(norm.get());
        EXPECT_EQ(readAll(norm.get()), Chars(4096, 0x301)) << nf;
    }

    // A starter with 4,095 marks behind it is passed on with them, and stops composing: U+0301
    // would otherwise compose with 'a' past the marks of class 10.
    Norm c = pb::adopt(pbUnicodeNormalizerCreate(PB_UNICODE_NORMAL_FORM_C));
    Chars text = {'a'};
    text.insert(text.end(), 4095, 0x5B0);  // HEBREW POINT SHEVA, class 10
    text.push_back(0x301);
    pbUnicodeNormalizerWriteChars(c.get(), text.data(), (PB_INT)text.size());
    EXPECT_EQ(pbUnicodeNormalizerReadable(c.get()), 4096);
    pbUnicodeNormalizerFlush(c.get());
    EXPECT_EQ(readAll(c.get()), text);

    // 'a' and 4,095 marks written one at a time: the starter counts, so the last mark makes all
    // 4,096 readable and a later mark no longer composes with 'a'.
    Norm one = pb::adopt(pbUnicodeNormalizerCreate(PB_UNICODE_NORMAL_FORM_C));
    pbUnicodeNormalizerWriteChar(one.get(), 'a');
    for (int k = 1; k < 4095; k++) pbUnicodeNormalizerWriteChar(one.get(), 0x316);
    EXPECT_EQ(pbUnicodeNormalizerReadable(one.get()), 0);
    pbUnicodeNormalizerWriteChar(one.get(), 0x316);
    EXPECT_EQ(pbUnicodeNormalizerReadable(one.get()), 4096);
    pbUnicodeNormalizerWriteChar(one.get(), 0x301);
    pbUnicodeNormalizerFlush(one.get());
    Chars expect = {'a'};
    expect.insert(expect.end(), 4095, 0x316);
    expect.push_back(0x301);
    EXPECT_EQ(readAll(one.get()), expect);

    Chars shorter = {'a', 0x5B0, 0x301};
    EXPECT_EQ(normalize(shorter, PB_UNICODE_NORMAL_FORM_C), (Chars{0xE1, 0x5B0}));
}

/* Runs of marks of many classes, short and long (the long ones are sorted by counting classes),
   in the stream and in whole strings: each comes out in stable order of class. */
TEST(UnicodeNormalizerTest, RunsOfMarksSortStablyByClass)
{
    static const PB_CHAR marks[] = {0x300, 0x301, 0x316, 0x327, 0x334, 0x345, 0x5B0, 0x5B4,
                                    0x93C, 0xF71, 0xF72, 0x3099, 0x1D165};
    std::mt19937 random(12);
    for (size_t length : {2, 31, 32, 33, 100, 256, 257, 1000, 4094}) {
        for (int kinds : {2, 13}) {
            Chars run;
            for (size_t k = 0; k < length; k++) run.push_back(marks[random() % kinds]);
            if (length == 1000) {
                // Falling classes: the most to move.
                std::sort(run.begin(), run.end(),
                          [](PB_CHAR a, PB_CHAR b) { return pbUnicodeCccv(a) > pbUnicodeCccv(b); });
            }
            Chars sorted = run;
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](PB_CHAR a, PB_CHAR b) { return pbUnicodeCccv(a) < pbUnicodeCccv(b); });
            Chars text = {'a'}, expect = {'a'};
            text.insert(text.end(), run.begin(), run.end());
            expect.insert(expect.end(), sorted.begin(), sorted.end());
            text.push_back('b');
            expect.push_back('b');
            EXPECT_EQ(normalize(text, PB_UNICODE_NORMAL_FORM_D), expect) << length << " marks of " << kinds;
            EXPECT_EQ(streamed(text, PB_UNICODE_NORMAL_FORM_D), expect) << length << " marks of " << kinds;
        }
    }
}

TEST(UnicodeNormalizerTest, WriteRangesOfStrings)
{
    Str src = str({'x', 'e', 0x301, 'y'});
    struct Case { void (*write)(pbUnicodeNormalizer *, pbString *); Chars out; } cases[] = {
        {[](pbUnicodeNormalizer *n, pbString *s) { pbUnicodeNormalizerWrite(n, s); }, {'x', 0xE9, 'y'}},
        {[](pbUnicodeNormalizer *n, pbString *s) { pbUnicodeNormalizerWriteInner(n, s, 1, 2); }, {0xE9}},
        {[](pbUnicodeNormalizer *n, pbString *s) { pbUnicodeNormalizerWriteLeading(n, s, 2); }, {'x', 'e'}},
        {[](pbUnicodeNormalizer *n, pbString *s) { pbUnicodeNormalizerWriteTrailing(n, s, 2); }, {0x301, 'y'}},
        {[](pbUnicodeNormalizer *n, pbString *s) { pbUnicodeNormalizerWriteOuter(n, s, 1, 1); }, {'x', 0x301, 'y'}},
    };
    for (const auto &c : cases) {
        Norm norm = pb::adopt(pbUnicodeNormalizerCreate(PB_UNICODE_NORMAL_FORM_C));
        c.write(norm.get(), src.get());
        pbUnicodeNormalizerFlush(norm.get());
        EXPECT_EQ(readAll(norm.get()), c.out);
    }
}

TEST(UnicodeNormalizerTest, NormalFormNames)
{
    struct Case { const char *text; PB_INT value; } cases[] = {
        {"PB_UNICODE_NORMAL_FORM_KD", 3}, {"  PB_UNICODE_NORMAL_FORM_C\t", 0}, {"2", 2},
        {"pb_unicode_normal_form_c", -1}, {"4", -1}, {"", -1}, {"PB_UNICODE_NORMAL_FORM_X", -1},
        {" 0x3 ", 3}, {"+1", 1}, {"-1", -1}, {"2x", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pbUnicodeNormalFormFromString(pb::adopt(pbStringCreateFromCstr(c.text, -1)).get()), c.value) << c.text;
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbUnicodeNormalFormToString(1)).get()), "PB_UNICODE_NORMAL_FORM_KC");
}

TEST(UnicodeNormalizerDeathTest, MisuseAborts)
{
    struct Case { void (*run)(); const char *file, *expression; } cases[] = {
        {[] { pbUnicodeNormalizerCreate(4); }, "source/pb/unicode/pb_unicode_normalizer",
         "PB_UNICODE_NORMAL_FORM_OK( normalForm )"},
        {[] { pbUnicodeNormalizerWriteChar(nullptr, 'a'); }, "source/pb/unicode/pb_unicode_normalizer", "norm"},
        {[] {
             Norm n = pb::adopt(pbUnicodeNormalizerCreate(0));
             Str s = pb::adopt(pbStringCreateFromCstr("ab", -1));
             pbUnicodeNormalizerWriteInner(n.get(), s.get(), 1, 2);
         },
         "source/pb/unicode/pb_unicode_normalizer", "offset + count <= pbStringLength( src )"},
        {[] {
             Norm n = pb::adopt(pbUnicodeNormalizerCreate(0));
             Str s = pb::adopt(pbStringCreate());
             pbUnicodeNormalizerRead(n.get(), s.ptr(), -2);
         },
         "source/pb/unicode/pb_unicode_normalizer", "maxLen == -1 || maxLen >= 0"},
        {[] {
             Str s = pb::adopt(pbStringCreate());
             pbStringNormalize(s.ptr(), 7);
         },
         "source/pb/base/pb_string", "PB_UNICODE_NORMAL_FORM_OK( nf )"},
    };
    for (const auto &c : cases) EXPECT_DEATH(c.run(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace pb_unicode_normalizer_test
