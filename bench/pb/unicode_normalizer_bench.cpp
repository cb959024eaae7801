/* Normalising a mixed text (Latin with accents, Hangul, compatibility characters) to NFC and NFD,
   beside ICU in the same run. ICU is loaded at run time only for the comparison (the library never
   uses it); without it the ICU benchmarks are skipped. */
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unicode/unorm2.h>
#include <unicode/uvernum.h>

#include <string>
#include <vector>

#include "bench_peer.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/unicode/pb_unicode_normalizer.h"

namespace {

using Str = pb::Ref<pbString>;

// Two steps are needed because # does not expand its argument. The outer macro expands it first,
// so a name that the ICU headers redefine with a version suffix becomes a string with that suffix.
// With one step dlsym would be asked for the plain name.
#define PB___BENCH_STR2(x) #x
#define PB___BENCH_STR(x) PB___BENCH_STR2(x)

/* The ICU entry points used, looked up under their versioned names. */
struct Icu {
    // decltype only takes the type of the function and does not call or reference it, so the
    // program needs no link against ICU. A null pointer means not found.
    decltype(&unorm2_getNFCInstance) getNfc = nullptr;
    decltype(&unorm2_getNFDInstance) getNfd = nullptr;
    decltype(&unorm2_normalize) normalize = nullptr;

    static const Icu &get()
    {
        // The initialiser runs once, on the first call, and later calls share the result. The
        // library is never closed, because the function pointers stay in use until the process
        // ends.
        static const Icu icu = [] {
            Icu r;
            // The major version comes from the headers compiled against, so the library loaded
            // matches the versioned names looked up below. RTLD_LOCAL keeps its symbols out of the
            // lookup for other libraries.
            void *lib = dlopen("libicuuc.so." PB___BENCH_STR(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
            // On failure all three pointers stay null and ok() returns false, which makes the ICU
            // benchmarks skip.
            if (!lib) return r;
            r.getNfc = (decltype(r.getNfc))dlsym(lib, PB___BENCH_STR(unorm2_getNFCInstance));
            r.getNfd = (decltype(r.getNfd))dlsym(lib, PB___BENCH_STR(unorm2_getNFDInstance));
            r.normalize = (decltype(r.normalize))dlsym(lib, PB___BENCH_STR(unorm2_normalize));
            return r;
        }();
        return icu;
    }
    // All three are needed for a run, so one missing symbol counts like a missing library.
    bool ok() const { return getNfc && getNfd && normalize; }
};

/* About 2,000 code points (or at least `size`): sentences in French and German, Korean, and
   compatibility forms. */
std::u32string mixedText(bool decomposed, size_t size = 2000)
{
    // The two literals must stay the same text in two forms. A change in one needs its decomposed
    // counterpart in the other.
    const char32_t *composed = U"Ça va très bien: naïve café, Übergrößenträger, São Paulo, Ærøskøbing. "
                               U"한국어 텍스트를 정규화합니다. 안녕하세요! "
                               U"ﬁﬂ ① ㎏ Ⅻ ＡＢＣ ½ ǅ ﾊﾝｶｸ x² ";
    // Accents stand as separate marks and each Hangul syllable as its letters: U+D55C becomes
    // U+1112 U+1161 U+11AB. The last line is the same in both literals, since compatibility
    // characters have no canonical decomposition, and neither have U+00DF, U+00C6 and U+00F8.
    const char32_t *nfd = U"C\u0327a va tre\u0300s bien: nai\u0308ve cafe\u0301, U\u0308bergro\u0308\u00DFentra\u0308ger, "
                          U"Sa\u0303o Paulo, \u00C6r\u00F8sk\u00F8bing. "
                          U"\u1112\u1161\u11AB\u1100\u116E\u11A8\u110B\u1165 \u1110\u1166\u11A8\u1109\u1173\u1110\u1173"
                          U"\u1105\u1173\u11AF \u110C\u1165\u11BC\u1100\u1172\u1112\u116A\u1112\u1161\u11B8\u1102\u1175"
                          U"\u1103\u1161. \u110B\u1161\u11AB\u1102\u1167\u11BC\u1112\u1161\u1109\u1166\u110B\u116D! "
                          U"ﬁﬂ ① ㎏ Ⅻ ＡＢＣ ½ ǅ ﾊﾝｶｸ x² ";
    // Whole copies are appended until the size is reached, so the result may be longer and never
    // ends inside a sentence.
    std::u32string out;
    while (out.size() < size) out += decomposed ? nfd : composed;
    return out;
}

std::u16string utf16(const std::u32string &text)
{
    std::u16string out;
    for (char32_t c : text) {
        if (c < 0x10000) {
            out.push_back((char16_t)c);
        } else {
            // A code point above 0xFFFF becomes two units with ten bits each: for 0x1F600 the
            // remainder is 0xF600, its upper bits 0x3D give 0xD83D, and its lower bits 0x200 give
            // 0xDE00.
            out.push_back((char16_t)(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back((char16_t)(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

void pbNormalizeText(benchmark::State &state, PB_INT nf, const std::u32string &text)
{
    // The string takes its own copy of the text. The cast relies on PB_CHAR having the size of
    // char32_t.
    Str base = pb::adopt(pbStringCreateFromCharsCopy((const PB_CHAR *)text.data(), (PB_INT)text.size()));
    for (auto _ : state) {
        // Sharing base costs only a reference, and normalising s must leave base as it was. Each
        // round therefore starts from the same unnormalised text; normalising base itself would
        // leave only the first round with real work.
        Str s = base;
        pbStringNormalize(s.ptr(), nf);
        benchmark::DoNotOptimize(s.get());
    }
    // Input code points are counted, whatever the length of the result, so the rate is comparable
    // with the ICU side.
    state.SetItemsProcessed(state.iterations() * (int64_t)text.size());
}

void icuNormalizeText(benchmark::State &state, bool nfc, const std::u32string &text32)
{
    const Icu &icu = Icu::get();
    if (!icu.ok()) {
        state.SkipWithError("ICU not found");
        // Returning here also keeps the null function pointers below from being called.
        return;
    }
    UErrorCode error = U_ZERO_ERROR;
    // Both are shared instances owned by ICU and must not be closed here.
    const UNormalizer2 *norm = nfc ? icu.getNfc(&error) : icu.getNfd(&error);
    // The conversion to UTF-16 is done before the timing, so ICU is measured on its native form.
    std::u16string text = utf16(text32);
    // Four times the input is enough for both forms: the worst canonical case in UTF-16 is one
    // unit becoming four, as U+1F82 does in NFD. The buffer is reused, so ICU's time contains no
    // allocation for the result.
    std::vector<UChar> out(text.size() * 4);
    for (auto _ : state) {
        // ICU functions return at once when they are handed a failure code, so an error left over
        // from one round would turn the later ones into empty calls.
        error = U_ZERO_ERROR;
        int32_t n = icu.normalize(norm, (const UChar *)text.data(), (int32_t)text.size(), out.data(),
                                  (int32_t)out.size(), &error);
        benchmark::DoNotOptimize(n);
    }
    // The count is in code points, not UTF-16 units: a character outside the BMP is two units but
    // one item, as on the other side.
    state.SetItemsProcessed(state.iterations() * (int64_t)text32.size());
}

void pbNormalize(benchmark::State &state, PB_INT nf, bool decomposed, size_t size = 2000)
{
    // The text is built here as an argument, before the timing loop starts.
    pbNormalizeText(state, nf, mixedText(decomposed, size));
}

void icuNormalize(benchmark::State &state, bool nfc, bool decomposed, size_t size = 2000)
{
    icuNormalizeText(state, nfc, mixedText(decomposed, size));
}

/* The texts users compare with, about 2,000 code points each; the decomposed ones are the NFD of
   the composed. */
enum class Sample { Latin, LatinDecomposed, Hangul, HangulDecomposed, Mixed, Ascii };

std::u32string sampleText(Sample sample)
{
    // Mixed is the one sample that ends with a null unit; it takes its text from mixedText below.
    // The decomposed samples start from the same unit as their composed partners.
    const char32_t *unit = sample == Sample::Latin || sample == Sample::LatinDecomposed
                               ? U"Ça va très bien: naïve café, Übergrößenträger, São Paulo, Ærøskøbing, Škoda. "
                           : sample == Sample::Hangul || sample == Sample::HangulDecomposed
                               ? U"한국어 텍스트를 정규화합니다. 안녕하세요! 대한민국 서울특별시 "
                           : sample == Sample::Ascii ? U"The quick brown fox jumps over the lazy dog; pack my box. "
                                                     : nullptr;
    // With a unit the text starts empty and is filled by the loop. Without one it is already
    // complete, and the loop's test of unit keeps it from appending a null pointer.
    std::u32string out = unit ? U"" : mixedText(false);
    while (unit && out.size() < 2000) out += unit;
    // Only the two decomposed samples go on to be normalised; the others are used as written.
    if (sample != Sample::LatinDecomposed && sample != Sample::HangulDecomposed) return out;
    Str s = pb::adopt(pbStringCreateFromCharsCopy((const PB_CHAR *)out.data(), (PB_INT)out.size()));
    pbStringNormalize(s.ptr(), PB_UNICODE_NORMAL_FORM_D);
    // The characters belong to s, which is released on return, so they are copied into the result
    // first. The length is read after normalising, because decomposition makes the text longer.
    return std::u32string((const char32_t *)pbStringBacking(s.get()), (size_t)pbStringLength(s.get()));
}

void BM_NfcText_Ours(benchmark::State &state, Sample sample)
{
    pbNormalizeText(state, PB_UNICODE_NORMAL_FORM_C, sampleText(sample));
}
// The ICU row gets its text from the same function as our row, so both normalise identical input.
void BM_NfcText_Icu(benchmark::State &state, Sample sample) { icuNormalizeText(state, true, sampleText(sample)); }
void BM_NfdText_Ours(benchmark::State &state, Sample sample)
{
    pbNormalizeText(state, PB_UNICODE_NORMAL_FORM_D, sampleText(sample));
}
void BM_NfdText_Icu(benchmark::State &state, Sample sample) { icuNormalizeText(state, false, sampleText(sample)); }

// Registering through one macro gives the rows of both libraries the same suffixes, such as
// "/latin", so they can be matched by name. The last entry has no semicolon, since the line that
// uses the macro supplies it.
#define ZN_NORMALIZE_SAMPLES(fn)                                                                   \
    BENCHMARK_CAPTURE(fn, latin, Sample::Latin);                                                   \
    BENCHMARK_CAPTURE(fn, latin_decomposed, Sample::LatinDecomposed);                              \
    BENCHMARK_CAPTURE(fn, hangul, Sample::Hangul);                                                 \
    BENCHMARK_CAPTURE(fn, hangul_decomposed, Sample::HangulDecomposed);                            \
    BENCHMARK_CAPTURE(fn, mixed, Sample::Mixed);                                                   \
    BENCHMARK_CAPTURE(fn, ascii, Sample::Ascii)
ZN_NORMALIZE_SAMPLES(BM_NfcText_Ours);
ZN_NORMALIZE_SAMPLES(BM_NfcText_Icu);
ZN_NORMALIZE_SAMPLES(BM_NfdText_Ours);
ZN_NORMALIZE_SAMPLES(BM_NfdText_Icu);
ZN_BENCH_PEER(BM_NfcText_Ours, BM_NfcText_Icu);
ZN_BENCH_PEER(BM_NfdText_Ours, BM_NfdText_Icu);

/* Texts of scripts other than Latin and Hangul, about 2,000 code points each, already in the form
   they are normalised to (each row gets the text in its own form), so every code point is checked
   and none changes. */
enum class Script { Cyrillic, Greek, ArabicHebrew, Cjk, Emoji };

std::u32string normalText(Script script, PB_INT nf)
{
    // Emoji is the fallback of this chain, not a tested case: a new enumerator without its own
    // branch would silently get the emoji text.
    const char32_t *unit =
        script == Script::Cyrillic ? U"Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая "
                                     U"электрификация южных губерний даст мощный толчок подъёму хозяйства. "
        : script == Script::Greek ? U"Ξεσκεπάζω την ψυχοφθόρα βδελυγμία. Γαζέες και μυρτιές δεν θα βρω πια "
                                    U"στο χρυσαφί ξέφωτο. Η γρήγορη καφέ αλεπού πηδά πάνω από τον σκύλο. "
        : script == Script::ArabicHebrew ? U"مرحبا بالعالم، هذا نص عربي قصير للاختبار والقياس. "
                                           U"שלום עולם, זהו טקסט קצר בעברית לבדיקה ולמדידה. "
        : script == Script::Cjk ? U"中文文本规范化测试，速度与正确性同样重要。日本語のテキストを正規化します。"
                                  U"漢字とひらがなとカタカナが混ざっています。"
                                : U"😀 🎉 👍🏽 ❤️ 🚀 🌍 👨‍👩‍👧 🇩🇪 🐱 ☕ 🎶 ✨ 🙂 🔥 ";
    std::u32string out;
    while (out.size() < 2000) out += unit;
    Str s = pb::adopt(pbStringCreateFromCharsCopy((const PB_CHAR *)out.data(), (PB_INT)out.size()));
    // The literals need not be in normal form, as this step brings them into the form asked for.
    // For NFD the text gets longer where letters decompose: U+0451 becomes U+0435 U+0308.
    pbStringNormalize(s.ptr(), nf);
    return std::u32string((const char32_t *)pbStringBacking(s.get()), (size_t)pbStringLength(s.get()));
}

void BM_NfcNormal_Ours(benchmark::State &state, Script script)
{
    // The form is given twice and must be the same in both places; otherwise the text would change
    // during the run and the row would measure something else.
    pbNormalizeText(state, PB_UNICODE_NORMAL_FORM_C, normalText(script, PB_UNICODE_NORMAL_FORM_C));
}
void BM_NfcNormal_Icu(benchmark::State &state, Script script)
{
    // ICU is given the text our normaliser produced, so both sides check the same code points.
    icuNormalizeText(state, true, normalText(script, PB_UNICODE_NORMAL_FORM_C));
}
void BM_NfdNormal_Ours(benchmark::State &state, Script script)
{
    pbNormalizeText(state, PB_UNICODE_NORMAL_FORM_D, normalText(script, PB_UNICODE_NORMAL_FORM_D));
}
void BM_NfdNormal_Icu(benchmark::State &state, Script script)
{
    icuNormalizeText(state, false, normalText(script, PB_UNICODE_NORMAL_FORM_D));
}

// As with the samples above, equal suffixes let the rows of the two libraries be matched, and the
// user of the macro adds the last semicolon.
#define ZN_NORMAL_SCRIPTS(fn)                                                                      \
    BENCHMARK_CAPTURE(fn, cyrillic, Script::Cyrillic);                                             \
    BENCHMARK_CAPTURE(fn, greek, Script::Greek);                                                   \
    BENCHMARK_CAPTURE(fn, arabic_hebrew, Script::ArabicHebrew);                                    \
    BENCHMARK_CAPTURE(fn, cjk, Script::Cjk);                                                       \
    BENCHMARK_CAPTURE(fn, emoji, Script::Emoji)
ZN_NORMAL_SCRIPTS(BM_NfcNormal_Ours);
ZN_NORMAL_SCRIPTS(BM_NfcNormal_Icu);
ZN_NORMAL_SCRIPTS(BM_NfdNormal_Ours);
ZN_NORMAL_SCRIPTS(BM_NfdNormal_Icu);
ZN_BENCH_PEER(BM_NfcNormal_Ours, BM_NfcNormal_Icu);
ZN_BENCH_PEER(BM_NfdNormal_Ours, BM_NfdNormal_Icu);

/* The stream with a whole text: write it, flush, read everything, as a normalising sink does with
   one large portion. */
void pbStream(benchmark::State &state, PB_INT nf, bool decomposed)
{
    std::u32string text = mixedText(decomposed);
    // One normaliser serves all rounds, so its creation is not timed. Each round has to leave it
    // empty, or its remainder would be added to the output of the next.
    auto norm = pb::adopt(pbUnicodeNormalizerCreate(nf));
    // A code point decomposes canonically into at most four, so one read has room for the whole
    // output and nothing piles up from round to round.
    std::vector<PB_CHAR> out(text.size() * 4);
    for (auto _ : state) {
        pbUnicodeNormalizerWriteChars(norm.get(), (const PB_CHAR *)text.data(), (PB_INT)text.size());
        // The end of the text may be held back, because a mark that follows could still reorder or
        // combine with it. The flush says that nothing follows, so the read below gets the last
        // characters too.
        pbUnicodeNormalizerFlush(norm.get());
        PB_INT n = pbUnicodeNormalizerReadChars(norm.get(), out.data(), (PB_INT)out.size());
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)text.size());
}

// The last argument picks the decomposed text. Composed text to NFD and decomposed text to NFC are
// the rows in which many characters change; composed text to NFC is mostly checking.
void BM_PbNfcComposedText(benchmark::State &state) { pbNormalize(state, PB_UNICODE_NORMAL_FORM_C, false); }
void BM_IcuNfcComposedText(benchmark::State &state) { icuNormalize(state, true, false); }
void BM_PbNfdComposedText(benchmark::State &state) { pbNormalize(state, PB_UNICODE_NORMAL_FORM_D, false); }
void BM_IcuNfdComposedText(benchmark::State &state) { icuNormalize(state, false, false); }
void BM_PbNfcDecomposedText(benchmark::State &state) { pbNormalize(state, PB_UNICODE_NORMAL_FORM_C, true); }
void BM_IcuNfcDecomposedText(benchmark::State &state) { icuNormalize(state, true, true); }
BENCHMARK(BM_PbNfcComposedText);
BENCHMARK(BM_IcuNfcComposedText);
BENCHMARK(BM_PbNfdComposedText);
BENCHMARK(BM_IcuNfdComposedText);
BENCHMARK(BM_PbNfcDecomposedText);
BENCHMARK(BM_IcuNfcDecomposedText);

// These use the same texts and forms as the whole-string rows above, so the difference between
// them is the cost of the stream interface.
void BM_PbNfcComposedStream(benchmark::State &state) { pbStream(state, PB_UNICODE_NORMAL_FORM_C, false); }
void BM_PbNfdComposedStream(benchmark::State &state) { pbStream(state, PB_UNICODE_NORMAL_FORM_D, false); }
void BM_PbNfcDecomposedStream(benchmark::State &state) { pbStream(state, PB_UNICODE_NORMAL_FORM_C, true); }
BENCHMARK(BM_PbNfcComposedStream);
BENCHMARK(BM_PbNfdComposedStream);
BENCHMARK(BM_PbNfcDecomposedStream);

/* Texts of about 16,000 code points: the result and the work buffer together are near the size at
   which the allocator hands memory back, so loose reservations show here. */
void BM_PbNfdLargeText(benchmark::State &state) { pbNormalize(state, PB_UNICODE_NORMAL_FORM_D, false, 16000); }
void BM_IcuNfdLargeText(benchmark::State &state) { icuNormalize(state, false, false, 16000); }
// The NFC row starts from decomposed text so that it has to compose, as the NFD row has to
// decompose.
void BM_PbNfcLargeText(benchmark::State &state) { pbNormalize(state, PB_UNICODE_NORMAL_FORM_C, true, 16000); }
void BM_IcuNfcLargeText(benchmark::State &state) { icuNormalize(state, true, true, 16000); }
BENCHMARK(BM_PbNfdLargeText);
BENCHMARK(BM_IcuNfdLargeText);
BENCHMARK(BM_PbNfcLargeText);
BENCHMARK(BM_IcuNfcLargeText);
ZN_BENCH_PEER(BM_PbNfcComposedText, BM_IcuNfcComposedText);
ZN_BENCH_PEER(BM_PbNfdComposedText, BM_IcuNfdComposedText);
ZN_BENCH_PEER(BM_PbNfcDecomposedText, BM_IcuNfcDecomposedText);
ZN_BENCH_PEER(BM_PbNfdLargeText, BM_IcuNfdLargeText);
ZN_BENCH_PEER(BM_PbNfcLargeText, BM_IcuNfcLargeText);

/* The stream fed in small pieces, as a character sink does. */
void BM_PbNfcStreamChunks(benchmark::State &state)
{
    std::u32string text = mixedText(false);
    auto norm = pb::adopt(pbUnicodeNormalizerCreate(PB_UNICODE_NORMAL_FORM_C));
    std::vector<PB_CHAR> out(text.size() * 4);
    for (auto _ : state) {
        // The pieces are cut without regard to content, so a border can fall between any two code
        // points. The normaliser has to carry what it needs from one write to the next.
        for (size_t at = 0; at < text.size(); at += 64) {
            // The last piece takes what is left: 130 code points would give 64, 64 and 2.
            size_t n = text.size() - at < 64 ? text.size() - at : 64;
            pbUnicodeNormalizerWriteChars(norm.get(), (const PB_CHAR *)text.data() + at, (PB_INT)n);
            // Reading after each write takes out what is ready, so pending output does not build
            // up over the text.
            pbUnicodeNormalizerReadChars(norm.get(), out.data(), (PB_INT)out.size());
        }
        // The flush comes once, after the last piece. Flushing within the loop would end the text
        // at each border, and a mark at the start of a piece could no longer join the letter
        // before it.
        pbUnicodeNormalizerFlush(norm.get());
        // This read takes what the flush released and leaves the normaliser empty for the next
        // round.
        pbUnicodeNormalizerReadChars(norm.get(), out.data(), (PB_INT)out.size());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_PbNfcStreamChunks);

/* 400,000 code points of Latin text beside 400,000 of combining marks with one starter before them,
   their classes falling in turn (240, 230, 220, 216, 202, 10, 1), so that every run held back up to
   its 4,095 bound needs sorting: ordering costs n log n at worst, so both texts take time of one
   order per code point. */
constexpr size_t kLongText = 400000;

std::u32string latinText()
{
    std::u32string out;
    while (out.size() < kLongText) out += U"The quick brown fox jumps over the lazy dog; pack my box with five dozen jugs. ";
    // The loop overshoots by part of a sentence; cutting to the exact length gives both long texts
    // the same number of code points, so their times can be compared directly. The text is ASCII,
    // which no normal form changes.
    out.resize(kLongText);
    return out;
}

std::u32string marksText()
{
    // The order of the entries matters: classes fall from one to the next, so neighbours are out
    // of canonical order except where the list starts again. Sorted by rising class, they would
    // leave nothing to reorder.
    static const char32_t marks[] = {0x0345, 0x0301, 0x0316, 0x031B, 0x0327, 0x05B0, 0x0334};
    std::u32string out = U"a";
    // Counting starts at 1 because the starter takes the first place, which makes the length
    // exactly kLongText. The first mark is therefore 0x0301, and 0x0345 first appears at i = 7.
    for (size_t i = 1; i < kLongText; i++) out.push_back(marks[i % (sizeof marks / sizeof marks[0])]);
    return out;
}

void pbNormalizeLong(benchmark::State &state, PB_INT nf, const std::u32string &text)
{
    pbNormalizeText(state, nf, text);
}

// Read these rows in pairs, Latin against marks in the same form: with equal lengths, the ratio of
// the times is the extra cost per code point of ordering the marks.
void BM_PbNfdLatin400k(benchmark::State &state) { pbNormalizeLong(state, PB_UNICODE_NORMAL_FORM_D, latinText()); }
void BM_PbNfdMarks400k(benchmark::State &state) { pbNormalizeLong(state, PB_UNICODE_NORMAL_FORM_D, marksText()); }
void BM_PbNfcLatin400k(benchmark::State &state) { pbNormalizeLong(state, PB_UNICODE_NORMAL_FORM_C, latinText()); }
void BM_PbNfcMarks400k(benchmark::State &state) { pbNormalizeLong(state, PB_UNICODE_NORMAL_FORM_C, marksText()); }
BENCHMARK(BM_PbNfdLatin400k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PbNfdMarks400k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PbNfcLatin400k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PbNfcMarks400k)->Unit(benchmark::kMillisecond);

}  // namespace
