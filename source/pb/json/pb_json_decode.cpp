/* The JSON decoder. One pass over the code points with an explicit stack of open containers, so
   the machine stack does not grow with the nesting whatever the maximum depth. The items and
   members of all open containers share one stack each; an object's members are collected and
   sorted once when it closes (inserting them one by one into the sorted table would move half of
   it each time). A duplicate name is reported where the member-by-member decoder would have
   found it: the earliest second occurrence, and before any later error. */
#include "pb/json/pb_json_decode.h"
#include "pb/json/pb_json_decode_private.h"
#include "pb/runtime/pb_obj_private.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <type_traits>
#include <utility>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/base/pb_vector.h"
#include "pb/charset/pb_charset.h"
#include "pb/io/pb_location.h"
#include "pb/io/pb_parser_location_map.h"
#include "pb/json/pb_json_flags.h"
#include "pb/json/pb_json_skip_private.h"
#include "pb/json/pb_json_skip_template_private.h"
#include "pb/json/pb_json_value_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_chars_cs_utf8.h"
#include "pb/sys/pb_chars_cs_utf8_private.h"
#include "pb/sys/pb_utf8_decoder.h"
#include "pb/unicode/pb_unicode_properties.h"

namespace {

enum class Kind { BeginArray, BeginObject, EndArray, EndObject, Colon, Comma, Null, False, True, Number, String };

struct Token {
    Kind kind = Kind::Null;
    PB_INT start = 0;
    PB_INT end = 0;
    pb::Ref<pbString> text;  // String: the decoded characters as a string (member names, normalised text)
    const PB_CHAR *chars = nullptr;  // or else only where they are, until the next token
    PB_INT charsLength = 0;
    PB_INT stackedAt = -1;  // or already at this place on the stack of packed strings' code points
    uint64_t nameKey = 0;  // a member name's sort key
    bool numberPacked = false;  // Number: packed while it was scanned, in number
    pb::json::Packed number;
};

/* Code points collected for one string or number; its storage only grows, so reuse writes no zeroes. */
class Scratch {
public:
    void clear() { used_ = 0; }
    /* Keeps the first n code points (at most size()). */
    void truncate(PB_INT n) { used_ = n; }
    const PB_CHAR *data() const { return store_.data(); }
    PB_INT size() const { return used_; }
    /* Room for n more code points at the end; commit says how many were written. */
    PB_CHAR *room(PB_INT n)
    {
        if ((size_t)(used_ + n) > store_.size()) store_.resize(std::max((size_t)(used_ + n), 2 * store_.size()));
        return store_.data() + used_;
    }
    void commit(PB_INT n) { used_ += n; }
    void push_back(PB_CHAR ch)
    {
        *room(1) = ch;
        used_++;
    }
    template <class Unit>
    void append(const Unit *units, PB_INT n)
    {
        PB_CHAR *to = room(n);
        for (PB_INT i = 0; i < n; i++) to[i] = units[i];
        used_ += n;
    }

private:
    std::vector<PB_CHAR> store_;
    PB_INT used_ = 0;
};

/* The first three code points of a name, each plus one in 21 bits (0: none), so that keys in
   integer order are names in code point order as far as they tell; a code point that does not fit
   fills the rest with ones, and equal keys leave it to the characters. */
uint64_t sortKey(const PB_CHAR *chs, PB_INT length)
{
    uint64_t key = 0;
    for (PB_INT i = 0; i < 3; i++) {
        uint64_t part = 0;
        if (i < length) {
            if (chs[i] >= 0x1FFFFE) return (key << (21 * (3 - i))) | ((uint64_t(1) << (21 * (3 - i))) - 1);
            part = (uint64_t)chs[i] + 1;
        }
        key = (key << 21) | part;
    }
    return key;
}

/* Indexes whose resizing leaves the new ones unset: an object's member order is written whole
   after each resize, and zeroing it first cost a call per object. */
template <class T>
struct Unset : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = Unset<U>;
    };
    Unset() = default;
    template <class U>
    Unset(const Unset<U> &) noexcept
    {
    }
    template <class U>
    void construct(U *at) noexcept
    {
        ::new ((void *)at) U;
    }
    template <class U, class... Args>
    void construct(U *at, Args &&...args)
    {
        ::new ((void *)at) U(std::forward<Args>(args)...);
    }
};
using Order = std::vector<PB_INT, Unset<PB_INT>>;

struct Member {
    pbString *name;  // references owned by the member stack
    pbJsonValue *value;
    PB_INT end;  // just after the value
    const PB_CHAR *chars;  // the name's code points, read once for the sorting
    PB_INT length;
    uint64_t key;
};

struct Frame {
    bool object;
    PB_INT base;   // first item or member of this container on its stack
    PB_INT depth;  // remaining depth the container was decoded with
    PB_INT start;  // its first character
    pb::Ref<pbString> name;  // object: the name of the member whose value is being decoded
    uint64_t nameKey;
    PB_INT packedBase;  // its first packed element on their stack
    PB_INT charsBase;   // its packed strings' first code point on their stack
    PB_INT strings;     // its packed strings
};

PB_INT compareNames(const Member &a, const Member &b)
{
    if (a.key != b.key) return a.key < b.key ? -1 : 1;
    if (a.name == b.name) return 0;  // repeated names share one string
    const PB_INT n = a.length < b.length ? a.length : b.length;
    for (PB_INT i = 0; i < n; i++)
        if (a.chars[i] != b.chars[i]) return a.chars[i] < b.chars[i] ? -1 : 1;
    return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
}

/* The keys in 27 bits each, INT32_MAX after the n-th (never smaller than a key); false when some
   key does not fit. */
inline bool smallKeys(const uint64_t *keys, PB_INT n, int32_t *small)
{
    constexpr uint64_t kPart = 0x1FF, kHigh = ~((kPart << 42) | (kPart << 21) | kPart);
    uint64_t all = 0;
    for (PB_INT i = 0; i < n; i++) all |= keys[i];
    if (all & kHigh) return false;
    for (PB_INT i = 0; i < 16; i++)
        small[i] = i < n ? (int32_t)((keys[i] >> 42) << 18 | ((keys[i] >> 21) & kPart) << 9 | (keys[i] & kPart))
                         : INT32_MAX;
    return true;
}

#if defined(__x86_64__)
bool rankSmallWide(const uint64_t *keys, PB_INT n, PB_INT *place);
extern bool wideBlocksOn;
#endif

/* For each of n <= 16 sort keys, the number of smaller ones, when the names' first three code
   points are below 511 (most names): their keys then keep their order in 27 bits, and four are
   compared at once (all sixteen with the wide registers). False, with place untouched, for any
   other keys. */
inline bool rankSmall(const uint64_t *keys, PB_INT n, PB_INT *place)
{
#if defined(__x86_64__)
    if (__atomic_load_n(&wideBlocksOn, __ATOMIC_RELAXED)) return rankSmallWide(keys, n, place);
#endif
#if defined(__SSE2__)
    alignas(16) int32_t small[16];
    if (!smallKeys(keys, n, small)) return false;
    // All four vectors whatever n: a count of them made the loads a copy loop.
    const __m128i v0 = _mm_load_si128((const __m128i *)small), v1 = _mm_load_si128((const __m128i *)small + 1),
                  v2 = _mm_load_si128((const __m128i *)small + 2), v3 = _mm_load_si128((const __m128i *)small + 3);
    for (PB_INT i = 0; i < n; i++) {
        const __m128i key = _mm_set1_epi32(small[i]);
        // Minus one per smaller key.
        __m128i count = _mm_add_epi32(_mm_add_epi32(_mm_cmpgt_epi32(key, v0), _mm_cmpgt_epi32(key, v1)),
                                      _mm_add_epi32(_mm_cmpgt_epi32(key, v2), _mm_cmpgt_epi32(key, v3)));
        count = _mm_add_epi32(count, _mm_shuffle_epi32(count, 0x4E));
        count = _mm_add_epi32(count, _mm_shuffle_epi32(count, 0xB1));
        place[i] = -_mm_cvtsi128_si32(count);
    }
    return true;
#else
    (void)keys;
    (void)n;
    (void)place;
    return false;
#endif
}

/* Member names met so far (short ones, a bounded number), keyed by their own characters: objects
   of one document mostly repeat a few names, which then share one string each. Open addressing
   over a power-of-two table kept at most half full. */
class NameTable {
public:
    static constexpr PB_INT kLongest = 64;
    static constexpr size_t kMost = 1024;  // at most 2048 slots of 48 bytes: heap memory, not pages of its own

    NameTable() = default;
    NameTable(const NameTable &) = delete;
    NameTable &operator=(const NameTable &) = delete;
    ~NameTable()
    {
        for (const Slot &slot : slots_)
            if (slot.name) pb___ObjReleaseN((pbObj *)slot.name, slot.prepaid + 1);
    }

    /* Over code points, or over ASCII bytes, which are their own code points. */
    template <class Unit>
    static uint64_t hash(const Unit *chs, PB_INT length)
    {
        uint64_t h = 14695981039346656037ull;
        for (PB_INT i = 0; i < length; i++) h = (h ^ (PB_CHAR)chs[i]) * 1099511628211ull;
        return h ^ (h >> 29);
    }

    /* A new reference to the name with these characters and its sort key, or null. */
    template <class Unit>
    pbString *take(const Unit *chs, PB_INT length, uint64_t h, uint64_t *key)
    {
        if (slots_.empty()) return nullptr;
        for (size_t i = h & mask_;; i = (i + 1) & mask_) {
            Slot &slot = slots_[i];
            if (!slot.name) return nullptr;
            if (slot.hash == h && slot.length == length && same(slot.chars, chs, length)) {
                // References are taken from the string kPrepaid at a time: a name repeated in
                // every object would cost an atomic count change per member otherwise.
                if (!slot.prepaid) {
                    pb___ObjRetainN((pbObj *)slot.name, kPrepaid);
                    slot.prepaid = kPrepaid;
                }
                slot.prepaid--;
                *key = slot.key;
                return slot.name;
            }
        }
    }

    bool full() const { return count_ == kMost; }

    /* Keeps a reference to name, not yet in the table, while there is room. */
    void add(pbString *name, uint64_t h, uint64_t key)
    {
        if (count_ == kMost) return;
        if (2 * (count_ + 1) > slots_.size()) grow();
        place({h, pbStringRetain(name), pbStringBacking(name), pbStringLength(name), key, 0});
        count_++;
    }

private:
    static constexpr PB_INT kPrepaid = 64;

    struct Slot {
        uint64_t hash;
        pbString *name;
        const PB_CHAR *chars;
        PB_INT length;
        uint64_t key;
        PB_INT prepaid;  // references taken from the string and not yet handed out
    };

    template <class Unit>
    static bool same(const PB_CHAR *a, const Unit *b, PB_INT length)
    {
        for (PB_INT i = 0; i < length; i++)
            if (a[i] != (PB_CHAR)b[i]) return false;
        return true;
    }

    void place(const Slot &slot)
    {
        size_t i = slot.hash & mask_;
        while (slots_[i].name) i = (i + 1) & mask_;
        slots_[i] = slot;
    }

    void grow()
    {
        std::vector<Slot> old(slots_.empty() ? 64 : 2 * slots_.size(), Slot{0, nullptr, nullptr, 0, 0, 0});
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        for (const Slot &slot : old)
            if (slot.name) place(slot);
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t count_ = 0;
};

template <class Unit>
bool plain(Unit ch)
{
    return ch >= 0x20 && ch != '"' && ch != '\\';
}

/* The end of the run of plain characters from at: the first control character, quotation mark or
   backslash, or length. Bytes are tested eight at a time (the lowest flagged byte of each test is
   exact, so the lowest of all three is the first such byte). */
template <class Unit>
PB_INT plainRun(const Unit *chs, PB_INT at, PB_INT length)
{
    if constexpr (sizeof(Unit) == 1) {
        constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
        auto zeroBytes = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
        while (at + 8 <= length) {
            uint64_t x;
            memcpy(&x, chs + at, 8);
            const uint64_t special = (((x - 0x20 * kOnes) & ~x & kHigh) | zeroBytes(x ^ ('"' * kOnes)) |
                                      zeroBytes(x ^ ('\\' * kOnes)));
            if (special) return at + (__builtin_ctzll(special) >> 3);
            at += 8;
        }
    }
    while (at < length && plain(chs[at])) at++;
    return at;
}

/* The run of plain ASCII bytes (no control, quotation mark or backslash) at the start of 16 bytes
   from `from`, at most 16, all 16 of them widened to code points at `to`. */
inline int widenPlainAscii16(PB_CHAR *to, const uint8_t *from)
{
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128((const __m128i *)from), zero = _mm_setzero_si128();
    // Bytes from 0x80 on are negative as signed bytes: below 0x20 takes them in too.
    const __m128i special = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                                         _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
    const int mask = _mm_movemask_epi8(special);
    const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
    _mm_storeu_si128((__m128i *)to, _mm_unpacklo_epi16(low, zero));
    _mm_storeu_si128((__m128i *)(to + 4), _mm_unpackhi_epi16(low, zero));
    _mm_storeu_si128((__m128i *)(to + 8), _mm_unpacklo_epi16(high, zero));
    _mm_storeu_si128((__m128i *)(to + 12), _mm_unpackhi_epi16(high, zero));
    return mask ? __builtin_ctz((unsigned)mask) : 16;
#else
    int n = 0;
    while (n < 16 && from[n] >= 0x20 && from[n] < 0x80 && from[n] != '"' && from[n] != '\\') n++;
    for (int k = 0; k < 16; k++) to[k] = from[k];
    return n;
#endif
}

/* Over code points (PB_CHAR), or over the bytes of well-formed UTF-8 (uint8_t) when no option needs
   the code points: no locations, no white space or digits beyond ASCII. Outside strings the grammar
   is ASCII, so both read alike; strings are decoded into code points as they are read. */
template <class Unit>
class Decoder {
public:
    static constexpr bool kChars = std::is_same_v<Unit, PB_CHAR>;

    Decoder(const Unit *chs, PB_INT length, PB_INT flags, PB_INT nf, PB_INT maxDepth, pbParserLocationMap *map)
        : chs_(chs), length_(length), flags_(flags), nf_(nf), maxDepth_(maxDepth), map_(map)
    {
    }

    ~Decoder()
    {
        for (pbObj *item : items_)
            if (!isPacked(item)) pbObjRelease(item);
        for (const Member &m : members_) {
            pbStringRelease(m.name);
            if (!isPacked((pbObj *)m.value)) pbJsonValueRelease(m.value);
        }
    }

    /* The document's value, or null with the error's code and position set. */
    pb::Ref<pbJsonValue> run();

    PB_INT errorCode() const { return errorCode_; }
    PB_INT errorAt() const { return errorAt_; }
    /* After a value: where it ends. */
    PB_INT end() const { return end_; }

private:
    /* A number or string in a container is packed while the container is open, and its place on
       the item or member stack holds its index among the packed elements, tagged: objects are at
       least 2-aligned. A string's code points go on a stack of their own. */
    static bool isPacked(pbObj *item) { return ((uintptr_t)item & 1) != 0; }
    static pbObj *packedItem(size_t index) { return (pbObj *)(uintptr_t)((index << 1) | 1); }
    static size_t packedIndex(pbObj *item) { return (size_t)((uintptr_t)item >> 1); }
    pbObj *packNumber(const Token &token);
    pbObj *packString(const Token &token);
    pbObj *unpacked(pbObj *item, const Frame &frame);
    bool keepsPacked(const Frame &frame, PB_INT n) const;

    PB_INT skip(PB_INT at) const
    {
        if constexpr (kChars) return at + pb___JsonSkipWhitespace(chs_ + at, length_ - at, flags_);
        else return at + pb::json::skipPlainWhitespace(chs_ + at, length_ - at);
    }
    bool appendRun(PB_INT from, PB_INT to);
    bool fail(PB_INT code, PB_INT at);
    /* Punctuation, most tokens, is read here; the rest by readOtherToken. */
    bool readToken(PB_INT at, Token *token, bool name = false)
    {
        if (at < length_) {
            Kind kind;
            switch (chs_[at]) {
            case ',': kind = Kind::Comma; break;
            case ':': kind = Kind::Colon; break;
            case '[': kind = Kind::BeginArray; break;
            case '{': kind = Kind::BeginObject; break;
            case ']': kind = Kind::EndArray; break;
            case '}': kind = Kind::EndObject; break;
            default: return readOtherToken(at, token, name);
            }
            token->kind = kind;
            token->start = at;
            token->end = at + 1;
            return true;
        }
        return readOtherToken(at, token, name);
    }
    bool readOtherToken(PB_INT at, Token *token, bool name);
    bool readString(PB_INT at, Token *token, bool name);
    bool readPackedString(PB_INT at, Token *token);
    bool readEscape(PB_INT e, PB_CHAR *add, PB_INT *next);
    pb::Ref<pbString> makeName(const PB_CHAR *chs, PB_INT length, uint64_t *key);
    PB_INT hexDigit(PB_CHAR ch) const;
    bool readHex4(PB_INT at, PB_CHAR *value) const;
    pb::Ref<pbJsonValue> scalar(Token *token);
    void locate(pb::Ref<pbJsonValue> *value, PB_INT at);
    PB_INT earliestDuplicate(PB_INT from, PB_INT to, Order *order);
    /* Keeps the order of members from..to, which have no duplicate name, for the next object. */
    void remember(PB_INT from, PB_INT to, const Order &order);
    pb::Ref<pbJsonValue> closeArray(const Frame &frame);
    pb::Ref<pbJsonValue> closeObject(const Frame &frame, const Order &order);

    const Unit *chs_;
    PB_INT length_;
    PB_INT flags_;
    PB_INT nf_;
    PB_INT maxDepth_;
    pbParserLocationMap *map_;
    PB_INT errorCode_ = -1;
    PB_INT errorAt_ = 0;
    PB_INT end_ = 0;
    std::vector<Frame> frames_;
    std::vector<pbObj *> items_;
    std::vector<pb::json::Packed> packed_;
    Scratch chars_;
    std::vector<Member> members_;
    Scratch scratch_;
    std::vector<pb___DictPair> pairs_;
    std::vector<pbString *> packedNames_;
    std::vector<pb::json::Packed> packedInOrder_;
    struct Sorting {
        uint64_t key;
        PB_INT index;
    };
    std::vector<Sorting> sorting_;
    // Objects of a document often repeat their names in one order: the last order found serves
    // again for members whose names are the same strings, in the same places (the names met
    // before are shared; only those names_ holds are kept here).
    std::vector<pbString *> lastNames_;
    std::vector<PB_INT> lastOrder_;
    unsigned misses_ = 0;  // objects remembered or not since the last one that reused an order
    pb::json::ValueBlocks blocks_;
    NameTable names_;
};

template <class Unit>
pb::Ref<pbString> Decoder<Unit>::makeName(const PB_CHAR *chs, PB_INT length, uint64_t *key)
{
    const uint64_t h = NameTable::hash(chs, length);
    if (pbString *found = names_.take(chs, length, h, key)) return pb::adopt(found);
    auto made = pb::adopt(pb___StringCreateFromValidChars(chs, length));
    *key = sortKey(chs, length);
    names_.add(made.get(), h, *key);
    return made;
}

/* Records an error. A duplicate member name among the members of any open object was met before
   it: the outermost such object's earliest one is the error. */
template <class Unit>
bool Decoder<Unit>::fail(PB_INT code, PB_INT at)
{
    errorCode_ = code;
    errorAt_ = at;
    Order order;
    for (size_t k = 0; k < frames_.size(); k++) {
        if (!frames_[k].object) continue;
        PB_INT to = (PB_INT)members_.size();
        for (size_t above = k + 1; above < frames_.size(); above++)
            if (frames_[above].object) {
                to = frames_[above].base;
                break;
            }
        const PB_INT dup = earliestDuplicate(frames_[k].base, to, &order);
        if (dup >= 0) {
            errorCode_ = PB_JSON_DECODE_ERROR_CODE_DUPLICATE;
            errorAt_ = members_[(size_t)dup].end;
            break;
        }
    }
    return false;
}

/* The index of the earliest member whose name an earlier member of the range has, or -1; *order
   receives the range's indexes in name order, or stays empty when the range is in name order. */
template <class Unit>
PB_INT Decoder<Unit>::earliestDuplicate(PB_INT from, PB_INT to, Order *order)
{
    order->clear();
    bool ascending = true;
    for (PB_INT i = from + 1; i < to && ascending; i++)
        ascending = compareNames(members_[(size_t)i - 1], members_[(size_t)i]) < 0;
    if (ascending) return -1;
    const PB_INT n = to - from;
    if ((size_t)n == lastNames_.size()) {
        bool same = true;
        for (PB_INT i = 0; i < n && same; i++) same = members_[(size_t)(from + i)].name == lastNames_[(size_t)i];
        if (same) {
            misses_ = 0;
            order->resize((size_t)n);
            for (PB_INT i = 0; i < n; i++) (*order)[(size_t)i] = from + lastOrder_[(size_t)i];
            return -1;
        }
    }
    if (n <= 16) {
        // Small objects whose names all differ in their sort keys, the usual case: each member's
        // place is the number of smaller keys, counted without a branch to mispredict.
        uint64_t keys[16];
        for (PB_INT i = 0; i < n; i++) keys[i] = members_[(size_t)(from + i)].key;
        PB_INT place[16];
        uint32_t places = 0;  // equal keys share a place, and then some place stays empty
        if (!rankSmall(keys, n, place)) {
            for (PB_INT i = 0; i < n; i++) {
                PB_INT smaller = 0;
                for (PB_INT j = 0; j < n; j++) smaller += keys[j] < keys[i];
                place[i] = smaller;
            }
        }
        for (PB_INT i = 0; i < n; i++) places |= (uint32_t)1 << place[i];
        if (places == ((uint32_t)1 << n) - 1) {
            order->resize((size_t)n);
            for (PB_INT i = 0; i < n; i++) (*order)[(size_t)place[i]] = from + i;
            remember(from, to, *order);
            return -1;
        }
    }
    // Name order, equal names in document order, on (key, index) pairs: most comparisons end
    // at the keys. Most objects are small, and insertion sort then needs neither a buffer nor more
    // comparisons than the general sort.
    sorting_.clear();
    for (PB_INT i = from; i < to; i++) sorting_.push_back({members_[(size_t)i].key, i});
    auto before = [this](const Sorting &a, const Sorting &b) {
        if (a.key != b.key) return a.key < b.key;
        const PB_INT c = compareNames(members_[(size_t)a.index], members_[(size_t)b.index]);
        return c < 0 || (c == 0 && a.index < b.index);
    };
    if (sorting_.size() <= 16) {
        for (size_t i = 1; i < sorting_.size(); i++) {
            const Sorting item = sorting_[i];
            size_t j = i;
            for (; j > 0 && before(item, sorting_[j - 1]); j--) sorting_[j] = sorting_[j - 1];
            sorting_[j] = item;
        }
    } else {
        std::sort(sorting_.begin(), sorting_.end(), before);
    }
    PB_INT earliest = -1;
    for (size_t i = 0; i < sorting_.size(); i++) {
        order->push_back(sorting_[i].index);
        if (i == 0) continue;
        const PB_INT a = sorting_[i - 1].index, b = sorting_[i].index;
        // Equal names keep document order: b is the second of its name when a is the first.
        if (compareNames(members_[(size_t)a], members_[(size_t)b]) == 0 &&
            (i < 2 || compareNames(members_[(size_t)sorting_[i - 2].index], members_[(size_t)a]) != 0))
            if (earliest < 0 || b < earliest) earliest = b;
    }
    if (earliest < 0) remember(from, to, *order);
    return earliest;
}

template <class Unit>
void Decoder<Unit>::remember(PB_INT from, PB_INT to, const Order &order)
{
    // After a miss that followed a hit at once, else one miss in eight: objects in no repeated
    // order would pay for keeping each one.
    if (misses_++ & 7) return;
    // Only names the table holds: another one could be freed and its address taken by another
    // name. While the table has room, every short name went into it (without normalisation).
    if ((flags_ & PB_JSON_FLAG_DECODE_NORMALIZE) || names_.full()) return;
    for (PB_INT i = from; i < to; i++)
        if (members_[(size_t)i].length > NameTable::kLongest) return;
    lastNames_.resize((size_t)(to - from));
    lastOrder_.resize((size_t)(to - from));
    for (PB_INT i = from; i < to; i++) {
        lastNames_[(size_t)(i - from)] = members_[(size_t)i].name;
        lastOrder_[(size_t)(i - from)] = order[(size_t)(i - from)] - from;
    }
}

/* False for bytes that are no well-formed UTF-8 (a run lies between quotation marks and backslashes,
   so a well-formed document has whole sequences in it). */
template <class Unit>
bool Decoder<Unit>::appendRun(PB_INT from, PB_INT to)
{
    if constexpr (kChars) {
        scratch_.append(chs_ + from, to - from);
    } else {
        const PB_INT n = pb___CharsDecodeWellFormedUtf8(scratch_.room(to - from), to - from, chs_ + from, to - from);
        if (n < 0) return false;
        scratch_.commit(n);
    }
    return true;
}

template <class Unit>
PB_INT Decoder<Unit>::hexDigit(PB_CHAR ch) const
{
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (!kChars || !(flags_ & PB_JSON_FLAG_DECODE_ACCEPT_ANY_HEXDIG) || ch > PB_CHAR_MAX) return -1;
    const PB_INT value = pbUnicodeHexadecimalDigitValue(ch);
    return value >= 0 && value <= 15 ? value : -1;
}

template <class Unit>
bool Decoder<Unit>::readHex4(PB_INT at, PB_CHAR *value) const
{
    if (length_ - at < 4) return false;
    PB_CHAR result = 0;
    for (PB_INT i = 0; i < 4; i++) {
        const PB_INT digit = hexDigit(chs_[at + i]);
        if (digit < 0) return false;
        result = result * 16 + (PB_CHAR)digit;
    }
    *value = result;
    return true;
}

/* The character of each escape of one letter after the backslash, 0 for any other letter. */
constexpr auto kEscapes = [] {
    std::array<PB_CHAR, 128> escapes{};
    escapes['"'] = 0x22;
    escapes['/'] = 0x2F;
    escapes['\\'] = 0x5C;
    escapes['b'] = 0x08;
    escapes['f'] = 0x0C;
    escapes['n'] = 0x0A;
    escapes['r'] = 0x0D;
    escapes['t'] = 0x09;
    return escapes;
}();

template <class Unit>
PB_CHAR escapeOf(Unit letter)
{
    return (PB_CHAR)letter < kEscapes.size() ? kEscapes[(size_t)letter] : 0;
}

/* The character of the escape whose backslash is before e, and where what follows it is. */
template <class Unit>
bool Decoder<Unit>::readEscape(PB_INT e, PB_CHAR *add, PB_INT *next)
{
    if (e >= length_) return fail(PB_JSON_DECODE_ERROR_CODE_ESCAPE, e);
    PB_INT i = e + 1;
    if ((*add = escapeOf(chs_[e]))) {
        *next = i;
        return true;
    }
    switch (chs_[e]) {
    case 'u': {
        if (!readHex4(e + 1, add)) return fail(PB_JSON_DECODE_ERROR_CODE_ESCAPE, e);
        i = e + 5;
        // An escaped surrogate pair is one character; a lone escaped surrogate stays as it is.
        PB_CHAR low;
        if (*add >= 0xD800 && *add <= 0xDBFF && length_ - i >= 6 && chs_[i] == '\\' && chs_[i + 1] == 'u' &&
            readHex4(i + 2, &low) && low >= 0xDC00 && low <= 0xDFFF) {
            *add = 0x10000 + ((*add - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
        }
        break;
    }
    default: return fail(PB_JSON_DECODE_ERROR_CODE_ESCAPE, e);
    }
    *next = i;
    return true;
}

/* Each lead byte's reading, and for a sequence of 1 + need bytes read as a word (the first byte
   lowest) the bits of its bytes after the second one. */
constexpr auto kLeads = [] {
    std::array<pb::utf8::Lead, 256> leads{};
    for (int b = 0; b < 256; b++) leads[(size_t)b] = pb::utf8::lead((uint8_t)b);
    return leads;
}();
constexpr uint32_t kRestMask[4] = {0, 0, 0x00C00000u, 0xC0C00000u};
constexpr uint32_t kRestContinuation = 0x80800000u;

#if defined(__x86_64__)
#define PB_JSON_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,bmi,bmi2,lzcnt,popcnt")))

/* Whether the processor has what decodeBlock16Wide needs. */
bool wideBlocks()
{
    __builtin_cpu_init();  // may run before the library's constructors
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}
const bool kWideBlocks = wideBlocks();
bool wideBlocksOn = kWideBlocks;  // off in tests of the other path

/* rankSmall with all 16 keys in one register: a compare and a count of its mask per key. */
PB_JSON_WIDE bool rankSmallWide(const uint64_t *keys, PB_INT n, PB_INT *place)
{
    alignas(64) int32_t small[16];
    if (!smallKeys(keys, n, small)) return false;
    const __m512i all = _mm512_load_si512(small);
    for (PB_INT i = 0; i < n; i++)
        place[i] = __builtin_popcount(_mm512_cmpgt_epi32_mask(_mm512_set1_epi32(small[i]), all));
    return true;
}

/* Each ASCII byte's character as the letter of a one-letter escape, 0 for no such escape. */
alignas(64) constexpr auto kEscapeBytes = [] {
    std::array<uint8_t, 128> bytes{};
    for (const char letter : {'"', '/', '\\', 'b', 'f', 'n', 'r', 't'})
        bytes[(size_t)letter] = (uint8_t)kEscapes[(size_t)letter];
    return bytes;
}();

/* The 16 bytes at `from` (and the 3 after them, which must be readable) up to the first control
   character, quotation mark or escape other than one letter after a backslash, decoded at once
   whatever the mix of sequence lengths: each byte's four are read as a sequence starting there,
   checked and decoded in its own lane, and the lanes of the bytes that are no continuation bytes
   and no escape letters are kept. The bytes read, the last sequence or escape possibly past the
   block, or -1 for bytes that are no well-formed UTF-8 there; *written code points at `to` (16
   are stored), and *special whether the byte after them is the control, quotation mark or
   backslash. */
// GCC 12 warns of the undefined first operand its AVX-512 intrinsics pass themselves.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
/* Lane k of `lanes` holds the bytes k to k + 3 of a step, the first lowest: each lane read as a
   sequence starting there, decoded, and checked well-formed (*bad: the lanes that are not). The
   lanes of `escapes` take the characters of `letters` instead. */
PB_JSON_WIDE inline __attribute__((always_inline)) __m512i decodeLanes(__m512i lanes, __mmask16 escapes,
                                                                      __m512i letters, uint32_t *bad)
{
    // By the first byte's high four bits: 0-7 ASCII, 8-B continuation (not kept), C-D two bytes,
    // E three, F four.
    const __m512i high = _mm512_and_si512(_mm512_srli_epi32(lanes, 4), _mm512_set1_epi32(0xF));
    const __m512i leadBits = _mm512_permutexvar_epi32(
        high, _mm512_set_epi32(7, 15, 31, 31, 0, 0, 0, 0, 127, 127, 127, 127, 127, 127, 127, 127));
    const __m512i shift = _mm512_permutexvar_epi32(high, _mm512_set_epi32(0, 6, 12, 12, 18, 18, 18, 18, 18, 18, 18,
                                                                          18, 18, 18, 18, 18));
    const __m512i restBits = _mm512_permutexvar_epi32(
        high, _mm512_set_epi32((int)0xC0C0C000, 0xC0C000, 0xC000, 0xC000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    const __m512i restWant = _mm512_permutexvar_epi32(
        high, _mm512_set_epi32((int)0x80808000, 0x808000, 0x8000, 0x8000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    const __m512i least = _mm512_permutexvar_epi32(
        high, _mm512_set_epi32(0x10000, 0x800, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    const __m512i six = _mm512_set1_epi32(0x3F);
    const __m512i all = _mm512_or_si512(
        _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(lanes, leadBits), 18),
                        _mm512_slli_epi32(_mm512_and_si512(_mm512_srli_epi32(lanes, 8), six), 12)),
        _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(_mm512_srli_epi32(lanes, 16), six), 6),
                        _mm512_and_si512(_mm512_srli_epi32(lanes, 24), six)));
    const __m512i value = _mm512_mask_mov_epi32(_mm512_srlv_epi32(all, shift), escapes, letters);
    // Well-formed: the continuation bytes there, not overlong, no surrogate, at most U+10FFFF, and
    // no lead byte from 0xF5 on (0xF8 and up would read as four bytes below U+10FFFF).
    *bad = _mm512_cmpneq_epi32_mask(_mm512_and_si512(lanes, restBits), restWant) |
           _mm512_cmplt_epu32_mask(value, least) | _mm512_cmpgt_epu32_mask(value, _mm512_set1_epi32(0x10FFFF)) |
           _mm512_cmpeq_epi32_mask(_mm512_and_si512(value, _mm512_set1_epi32((int)0xFFFFF800)),
                                   _mm512_set1_epi32(0xD800)) |
           _mm512_cmpgt_epu32_mask(_mm512_and_si512(lanes, _mm512_set1_epi32(0xFF)), _mm512_set1_epi32(0xF4));
    return value;
}

PB_JSON_WIDE int decodeBlock16Wide(PB_CHAR *to, const uint8_t *from, int *written, bool *special)
{
    const __m128i bytes = _mm_loadu_si128((const __m128i *)from);
    const __m512i source = _mm512_maskz_loadu_epi8(0x7FFFF, from);
    // Backslashes and, one byte down, whether the byte after each is a one-letter escape's letter
    // (the letter may be the block's seventeenth byte). Two backslashes in a row, and any other
    // escape, are left to the caller.
    const uint64_t backslashes = _mm512_cmpeq_epi8_mask(source, _mm512_set1_epi8('\\'));
    const __m512i escaped = _mm512_permutex2var_epi8(_mm512_load_si512(kEscapeBytes.data()), source,
                                                     _mm512_load_si512(kEscapeBytes.data() + 64));
    const uint64_t letters = _mm512_test_epi8_mask(escaped, escaped) & ~_mm512_movepi8_mask(source);
    const uint32_t escapes = (uint32_t)backslashes & 0xFFFF, after = escapes << 1;
    const uint32_t stops = _mm_cmplt_epu8_mask(bytes, _mm_set1_epi8(0x20)) |
                           (_mm_cmpeq_epi8_mask(bytes, _mm_set1_epi8('"')) & ~after) |
                           (escapes & ~(uint32_t)(letters >> 1)) | (escapes & (uint32_t)(backslashes >> 1));
    const int stop = (int)_tzcnt_u32(stops | 0x10000);
    const uint32_t inside = _bzhi_u32(0xFFFF, (unsigned)stop);
    // Continuation bytes, 0x80 to 0xBF, are the signed bytes below -64.
    const uint32_t continuation = _mm_cmplt_epi8_mask(bytes, _mm_set1_epi8((char)0xC0));
    const uint32_t starts = ~continuation & ~after & inside;
    // The continuation bytes and letters the starting bytes call for; any other continuation
    // byte is stray. Those past a stop are not continuation bytes, which the lanes find.
    const uint32_t need1 = _mm_cmpge_epu8_mask(bytes, _mm_set1_epi8((char)0xC0)) & starts,
                   need2 = _mm_cmpge_epu8_mask(bytes, _mm_set1_epi8((char)0xE0)) & starts,
                   need3 = _mm_cmpge_epu8_mask(bytes, _mm_set1_epi8((char)0xF0)) & starts;
    const uint32_t called = need1 << 1 | need2 << 2 | need3 << 3 | (escapes & inside) << 1;
    const uint32_t covered = starts | called;
    const int end = 32 - (int)_lzcnt_u32(covered);

    // Lane p holds bytes p to p + 3, the first lowest.
    const __m512i lanes = _mm512_permutexvar_epi8(
        _mm512_set_epi8(18, 17, 16, 15, 17, 16, 15, 14, 16, 15, 14, 13, 15, 14, 13, 12, 14, 13, 12, 11, 13, 12, 11,
                        10, 12, 11, 10, 9, 11, 10, 9, 8, 10, 9, 8, 7, 9, 8, 7, 6, 8, 7, 6, 5, 7, 6, 5, 4, 6, 5, 4, 3,
                        5, 4, 3, 2, 4, 3, 2, 1, 3, 2, 1, 0),
        source);
    // An escape's lane: the character of its letter.
    const __m512i letterOf = _mm512_maskz_permutexvar_epi8(
        0x1111111111111111ull,
        _mm512_set_epi8(0, 0, 0, 16, 0, 0, 0, 15, 0, 0, 0, 14, 0, 0, 0, 13, 0, 0, 0, 12, 0, 0, 0, 11, 0, 0, 0, 10, 0, 0,
                        0, 9, 0, 0, 0, 8, 0, 0, 0, 7, 0, 0, 0, 6, 0, 0, 0, 5, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0,
                        0, 1),
        escaped);
    uint32_t bad;
    const __m512i value = decodeLanes(lanes, (__mmask16)escapes, letterOf, &bad);
    bad &= starts;
    if (bad | (continuation & inside & ~called)) return -1;
    _mm512_storeu_si512(to, _mm512_maskz_compress_epi32((__mmask16)starts, value));
    *written = (int)_mm_popcnt_u32(starts);
    *special = end == stop && stop < 16;
    return end;
}

/* The 64 bytes at `from` (and the 3 after them, which must be readable) read as decodeBlock16Wide
   reads 16, the bytes classified at once and decoded sixteen at a time. An escape starts at the
   first backslash of a run, so a second one is its letter; a third one in a row, and a backslash
   in the last byte, are left to the caller. At most 64 code points are written, and stores reach
   no further than 64 past `to`. */
PB_JSON_WIDE int decodeBlock64Wide(PB_CHAR *to, const uint8_t *from, int *written, bool *special)
{
    const __m512i block = _mm512_loadu_si512(from);
    const uint64_t backslashes = _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8('\\'));
    const __m512i escaped = _mm512_permutex2var_epi8(_mm512_load_si512(kEscapeBytes.data()), block,
                                                     _mm512_load_si512(kEscapeBytes.data() + 64));
    const uint64_t letters = _mm512_test_epi8_mask(escaped, escaped) & ~_mm512_movepi8_mask(block);
    const uint64_t escapes = backslashes & ~(backslashes << 1), after = escapes << 1;
    const uint64_t stops = _mm512_cmplt_epu8_mask(block, _mm512_set1_epi8(0x20)) |
                           (_mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8('"')) & ~after) |
                           (escapes & ~(letters >> 1)) | (backslashes & (backslashes << 1) & (backslashes << 2));
    const uint64_t stop = _tzcnt_u64(stops);
    const uint64_t inside = _bzhi_u64(~0ull, (unsigned)stop);
    const uint64_t continuation = _mm512_cmplt_epi8_mask(block, _mm512_set1_epi8((char)0xC0));
    const uint64_t starts = ~continuation & ~after & inside;
    const uint64_t need1 = _mm512_cmpge_epu8_mask(block, _mm512_set1_epi8((char)0xC0)) & starts,
                   need2 = _mm512_cmpge_epu8_mask(block, _mm512_set1_epi8((char)0xE0)) & starts,
                   need3 = _mm512_cmpge_epu8_mask(block, _mm512_set1_epi8((char)0xF0)) & starts;
    const uint64_t inEscapes = escapes & inside;  // none in the last byte: it is a stop
    const uint64_t called = need1 << 1 | need2 << 2 | need3 << 3 | inEscapes << 1;
    // Bytes called for past the block, the first lowest.
    const uint64_t calledPast = need1 >> 63 | need2 >> 62 | need3 >> 61;
    const int end = calledPast ? 128 - (int)_lzcnt_u64(calledPast) : 64 - (int)_lzcnt_u64(starts | called);
    if (continuation & inside & ~called) return -1;

    const __m512i lanesOf = _mm512_set_epi8(18, 17, 16, 15, 17, 16, 15, 14, 16, 15, 14, 13, 15, 14, 13, 12, 14, 13, 12,
                                            11, 13, 12, 11, 10, 12, 11, 10, 9, 11, 10, 9, 8, 10, 9, 8, 7, 9, 8, 7, 6, 8,
                                            7, 6, 5, 7, 6, 5, 4, 6, 5, 4, 3, 5, 4, 3, 2, 4, 3, 2, 1, 3, 2, 1, 0);
    const __m512i lettersOf = _mm512_set_epi8(0, 0, 0, 16, 0, 0, 0, 15, 0, 0, 0, 14, 0, 0, 0, 13, 0, 0, 0, 12, 0, 0, 0,
                                              11, 0, 0, 0, 10, 0, 0, 0, 9, 0, 0, 0, 8, 0, 0, 0, 7, 0, 0, 0, 6, 0, 0, 0,
                                              5, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1);
    uint32_t bad = 0;
    int n = 0;
    for (int p = 0; p < end && p < 64; p += 16) {
        const __mmask16 kept = (__mmask16)(starts >> p);
        // Lane k holds bytes p + k to p + k + 3, the first lowest.
        const __m512i lanes = _mm512_permutexvar_epi8(lanesOf, _mm512_maskz_loadu_epi8(0x7FFFF, from + p));
        // An escape's lane: the character of its letter (never past the block: see inEscapes).
        const __m512i letterOf = _mm512_maskz_permutexvar_epi8(
            0x1111111111111111ull, _mm512_add_epi8(lettersOf, _mm512_set1_epi8((char)p)), escaped);
        uint32_t stepBad;
        const __m512i value = decodeLanes(lanes, (__mmask16)(inEscapes >> p), letterOf, &stepBad);
        bad |= stepBad & kept;
        _mm512_storeu_si512(to + n, _mm512_maskz_compress_epi32(kept, value));
        n += (int)_mm_popcnt_u32(kept);
    }
    if (bad) return -1;
    *written = n;
    *special = (uint64_t)end == stop && stop < 64;
    return end;
}
#pragma GCC diagnostic pop
#endif

/* A string value of an open container in a document of bytes, from its opening quotation mark at
   `at`: checked and decoded from UTF-8 in one pass, straight onto the stack of packed strings' code
   points, ASCII sixteen bytes at a time. Errors only fail: the text is decoded again for them. */
template <class Unit>
bool Decoder<Unit>::readPackedString(PB_INT at, Token *token)
{
    constexpr PB_INT kChunk = 256;
    const PB_INT start = chars_.size();
    PB_INT i = at + 1;
    for (;;) {
        PB_CHAR *to = chars_.room(kChunk);
        PB_INT n = 0;
        while (n <= kChunk - 64) {
#if defined(__x86_64__)
            if (__atomic_load_n(&wideBlocksOn, __ATOMIC_RELAXED) && i + 19 <= length_) {
                int written;
                bool special;
                const int read = i + 67 <= length_
                                     ? decodeBlock64Wide(to + n, (const uint8_t *)chs_ + i, &written, &special)
                                     : decodeBlock16Wide(to + n, (const uint8_t *)chs_ + i, &written, &special);
                if (read < 0) return fail(PB_JSON_DECODE_ERROR_CODE_TOKEN, i);
                n += written;
                i += read;
                if (!special) continue;
            } else
#endif
            if (i + 16 <= length_) {
                const int plain = widenPlainAscii16(to + n, (const uint8_t *)chs_ + i);
                n += plain;
                i += plain;
                if (plain == 16) continue;
            }
            if (i >= length_) return fail(PB_JSON_DECODE_ERROR_CODE_TOKEN, length_);
            const uint8_t b = (uint8_t)chs_[i];
            if (b < 0x80) {
                if (b == '"') {
                    chars_.commit(n);
                    token->kind = Kind::String;
                    token->start = at;
                    token->end = i + 1;
                    token->text = nullptr;
                    token->chars = chars_.data() + start;
                    token->charsLength = chars_.size() - start;
                    token->stackedAt = start;
                    return true;
                }
                if (b == '\\') {
                    // One-letter escapes, most of them, without the call.
                    const PB_CHAR simple = i + 1 < length_ ? escapeOf(chs_[i + 1]) : 0;
                    if (simple) {
                        to[n] = simple;
                        i += 2;
                    } else if (!readEscape(i + 1, &to[n], &i)) {
                        return false;
                    }
                } else {
                    if (b < 0x20) return fail(PB_JSON_DECODE_ERROR_CODE_TOKEN, i);
                    to[n] = b;
                    i++;
                }
                n++;
                continue;
            }
            // A run of sequences, each checked and decoded from four bytes read at once, without a
            // branch on its length (the lengths of mixed scripts would mispredict).
            do {
                if (length_ - i < 4) {
                    const pb::utf8::Lead l = pb::utf8::lead((uint8_t)chs_[i]);
                    if (!l.need || length_ - i <= l.need) return fail(PB_JSON_DECODE_ERROR_CODE_TOKEN, i);
                    PB_CHAR value = l.value;
                    uint8_t lo = l.lo, hi = l.hi;
                    for (int k = 1; k <= l.need; k++) {
                        const uint8_t c = (uint8_t)chs_[i + k];
                        if (c < lo || c > hi) return fail(PB_JSON_DECODE_ERROR_CODE_TOKEN, i);
                        value = (value << 6) | (c & 0x3F);
                        lo = 0x80;
                        hi = 0xBF;
                    }
                    to[n++] = value;
                    i += l.need + 1;
                    continue;
                }
                const uint8_t *bytes = (const uint8_t *)chs_ + i;
                const uint32_t w = bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
                const pb::utf8::Lead &l = kLeads[w & 0xFF];
                const uint32_t second = (w >> 8) & 0xFF;
                // The bytes after the second one that the sequence needs are continuation bytes.
                const uint32_t rest = w & kRestMask[l.need];
                if (!l.need || second < l.lo || second > l.hi || rest != (kRestContinuation & kRestMask[l.need]))
                    return fail(PB_JSON_DECODE_ERROR_CODE_TOKEN, i);
                const PB_CHAR all = l.value << 18 | (second & 0x3F) << 12 | ((w >> 16) & 0x3F) << 6 | ((w >> 24) & 0x3F);
                to[n++] = all >> (6 * (3 - l.need));
                i += l.need + 1;
            } while (n < kChunk && i < length_ && (uint8_t)chs_[i] >= 0x80);
        }
        chars_.commit(n);
    }
}

/* A string token from its opening quotation mark at `at`. */
template <class Unit>
bool Decoder<Unit>::readString(PB_INT at, Token *token, bool name)
{
    token->stackedAt = -1;
    if constexpr (!kChars)
        if (!name && !frames_.empty() && !(flags_ & PB_JSON_FLAG_DECODE_NORMALIZE)) return readPackedString(at, token);
    PB_INT i = at + 1, run = i;
    bool escaped = false;
    scratch_.clear();
    for (;;) {
        i = plainRun(chs_, i, length_);
        if (i >= length_) return fail(PB_JSON_DECODE_ERROR_CODE_TOKEN, length_);
        const PB_CHAR ch = chs_[i];
        if (ch == '"') break;
        if (ch != '\\' || !appendRun(run, i)) return fail(PB_JSON_DECODE_ERROR_CODE_TOKEN, i);
        escaped = true;
        PB_CHAR add;
        if (!readEscape(i + 1, &add, &i)) return false;
        scratch_.push_back(add);
        run = i;
    }
    token->kind = Kind::String;
    token->start = at;
    token->end = i + 1;
    token->chars = nullptr;
    if (!kChars && name && !escaped && i - at - 1 <= NameTable::kLongest &&
        !(flags_ & PB_JSON_FLAG_DECODE_NORMALIZE)) {
        // A name met before is found from its bytes when they are ASCII, without decoding them.
        const Unit *units = chs_ + at + 1;
        const PB_INT n = i - at - 1;
        Unit any = 0;  // or-ed without a branch per byte, which mispredicted on names of mixed lengths
        for (PB_INT k = 0; k < n; k++) any |= units[k];
        if (any < 0x80)
            if (pbString *found = names_.take(units, n, NameTable::hash(units, n), &token->nameKey)) {
                token->text = pb::adopt(found);
                return true;
            }
    }
    const PB_CHAR *text;
    PB_INT length;
    if (kChars && !escaped) {
        text = (const PB_CHAR *)(const void *)(chs_ + at + 1);
        length = i - at - 1;
    } else {
        if (!appendRun(run, i)) return fail(PB_JSON_DECODE_ERROR_CODE_TOKEN, i);
        text = scratch_.data();
        length = scratch_.size();
    }
    const bool normalize = (flags_ & PB_JSON_FLAG_DECODE_NORMALIZE) != 0;
    token->text = nullptr;
    if (name && !normalize && length <= NameTable::kLongest) {
        token->text = makeName(text, length, &token->nameKey);
    } else if (name || normalize) {
        token->text = pb::adopt(pb___StringCreateFromValidChars(text, length));
        if (normalize) pbStringNormalize(token->text.ptr(), nf_);
        token->nameKey = sortKey(pbStringBacking(token->text.get()), pbStringLength(token->text.get()));
    } else {
        // A string value keeps its characters itself: no pbString until one is asked for.
        token->chars = text;
        token->charsLength = length;
    }
    return true;
}

template <class Unit>
bool Decoder<Unit>::readOtherToken(PB_INT at, Token *token, bool name)
{
    if (at >= length_) return fail(PB_JSON_DECODE_ERROR_CODE_END, at);
    token->start = at;
    token->end = at + 1;
    switch (chs_[at]) {
    case '"': return readString(at, token, name);
    case 'n':
    case 't':
    case 'f': {
        const char *word = chs_[at] == 'n' ? "null" : chs_[at] == 't' ? "true" : "false";
        PB_INT n = 0;
        while (word[n]) {
            if (at + n >= length_ || (PB_CHAR)chs_[at + n] != (PB_CHAR)word[n]) return fail(PB_JSON_DECODE_ERROR_CODE_TOKEN, at);
            n++;
        }
        token->kind = chs_[at] == 'n' ? Kind::Null : chs_[at] == 't' ? Kind::True : Kind::False;
        token->end = at + n;
        return true;
    }
    default: {
        PB_INT n;
        if constexpr (kChars) n = pb___JsonValueScanNumberChars(&token->number, chs_ + at, length_ - at);
        else n = pb___JsonValueScanNumberBytes(&token->number, chs_ + at, length_ - at);
        token->numberPacked = n != 0;
        if (!n) n = pb::json::skipNumber(chs_ + at, length_ - at);
        if (!n) return fail(PB_JSON_DECODE_ERROR_CODE_TOKEN, at);
        token->kind = Kind::Number;
        token->end = at + n;
        return true;
    }
    }
}

template <class Unit>
void Decoder<Unit>::locate(pb::Ref<pbJsonValue> *value, PB_INT at)
{
    if (!map_) return;
    auto location = pb::adopt(pbParserLocationMapLookupIndex(map_, at));
    pbJsonValueSetLocation(value->ptr(), location.get());
}

template <class Unit>
pb::Ref<pbJsonValue> Decoder<Unit>::scalar(Token *token)
{
    switch (token->kind) {
    case Kind::Null: return pb::adopt(pbJsonValueCreateNull());
    case Kind::False: return pb::adopt(pbJsonValueCreateFalse());
    case Kind::True: return pb::adopt(pbJsonValueCreateTrue());
    case Kind::Number:
        if constexpr (kChars)
            return pb::adopt(pb___JsonValueCreateNumberChars(&blocks_, chs_ + token->start, token->end - token->start));
        else
            return pb::adopt(pb___JsonValueCreateNumberBytes(&blocks_, chs_ + token->start, token->end - token->start));
    default:
        if (token->text) return pb::adopt(pbJsonValueCreateString(token->text.get()));
        return pb::adopt(pb___JsonValueCreateStringChars(&blocks_, token->chars, token->charsLength));
    }
}

/* Packs a number of an open container without locations: its tagged place, or null when it is to
   be a value of its own. */
template <class Unit>
pbObj *Decoder<Unit>::packNumber(const Token &token)
{
    if (map_ || frames_.empty()) return nullptr;
    if (token.numberPacked) {
        // Field by field: the scan has just stored them one at a time, and a load of both at once
        // cannot take them from the store buffer and stalls until they are written.
        pb::json::Packed &slot = packed_.emplace_back();
        slot.text = token.number.text;
        slot.integer = token.number.integer;
        return packedItem(packed_.size() - 1);
    }
    pb::json::Packed number;
    const Unit *chs = chs_ + token.start;
    const PB_INT length = token.end - token.start;
    PB_BOOL packed;
    if constexpr (kChars) packed = pb___JsonValuePackNumberChars(&number, chs, length);
    else packed = pb___JsonValuePackNumberBytes(&number, chs, length);
    if (!packed) return nullptr;
    packed_.push_back(number);
    return packedItem(packed_.size() - 1);
}

/* Packs a string of an open container without locations, its code points where they are among
   the container's: its tagged place, or null when it is to be a value of its own. */
template <class Unit>
pbObj *Decoder<Unit>::packString(const Token &token)
{
    if (map_ || frames_.empty() || !token.chars) return nullptr;
    Frame &frame = frames_.back();
    pb::json::Packed string;
    if (token.stackedAt >= 0) {
        string.setString(token.stackedAt - frame.charsBase, token.charsLength);
    } else {
        string.setString(chars_.size() - frame.charsBase, token.charsLength);
        chars_.append(token.chars, token.charsLength);
    }
    frame.strings++;
    packed_.push_back(string);
    return packedItem(packed_.size() - 1);
}

/* The item itself, or the value made from it when it is packed in frame. */
template <class Unit>
pbObj *Decoder<Unit>::unpacked(pbObj *item, const Frame &frame)
{
    if (!isPacked(item)) return item;
    const pb::json::Packed &packed = packed_[packedIndex(item)];
    if (packed.kind() == pb::json::Packed::kString)
        return (pbObj *)pb___JsonValueCreateStringChars(&blocks_, chars_.data() + frame.charsBase + packed.integer,
                                                        packed.stringLength());
    char ascii[pb::json::Packed::kLongest];
    const PB_INT length = packed.ascii(ascii);
    return (pbObj *)pb___JsonValueCreateNumberBytes(&blocks_, (const uint8_t *)ascii, length);
}

/* Whether a closing container of n elements keeps its packed ones: its numbers when it holds only
   numbers, its strings when it holds no number (its other elements are values it holds). In any
   other, each element becomes a value. */
template <class Unit>
bool Decoder<Unit>::keepsPacked(const Frame &frame, PB_INT n) const
{
    const PB_INT packed = (PB_INT)packed_.size() - frame.packedBase, numbers = packed - frame.strings;
    return packed > 0 && (numbers == 0 || numbers == n);
}

template <class Unit>
pb::Ref<pbJsonValue> Decoder<Unit>::closeArray(const Frame &frame)
{
    const PB_INT n = (PB_INT)items_.size() - frame.base;
    pbObj **items = items_.data() + frame.base;
    pb::Ref<pbJsonValue> array;
    if (keepsPacked(frame, n)) {
        const pb::json::Packed *packed = packed_.data() + frame.packedBase;
        if ((PB_INT)packed_.size() - frame.packedBase != n) {
            // Values among them: the array takes over their references.
            packedInOrder_.resize((size_t)n);
            for (PB_INT i = 0; i < n; i++)
                if (isPacked(items[i])) packedInOrder_[(size_t)i] = packed_[packedIndex(items[i])];
                else packedInOrder_[(size_t)i].setValue(items[i]);
            packed = packedInOrder_.data();
        }
        array = pb::adopt(pb___JsonValueCreateArrayPacked(&blocks_, packed, n, chars_.data() + frame.charsBase,
                                                          chars_.size() - frame.charsBase));
    } else {
        for (PB_INT i = 0; i < n; i++) items[i] = unpacked(items[i], frame);
        // The array takes over the items' references.
        array = pb::adopt(pb___JsonValueCreateArrayItems(&blocks_, items, n));
    }
    items_.resize((size_t)frame.base);
    packed_.resize((size_t)frame.packedBase);
    chars_.truncate(frame.charsBase);
    return array;
}

/* order: the members' indexes in name order, without duplicates. */
template <class Unit>
pb::Ref<pbJsonValue> Decoder<Unit>::closeObject(const Frame &frame, const Order &order)
{
    // The object takes over the members' references.
    const PB_INT n = (PB_INT)members_.size() - frame.base;
    const bool packed = keepsPacked(frame, n);
    pairs_.clear();
    packedNames_.clear();
    packedInOrder_.clear();
    for (PB_INT i = 0; i < n; i++) {
        const Member &m = members_[(size_t)(order.empty() ? frame.base + i : order[(size_t)i])];
        if (packed) {
            packedNames_.push_back(m.name);
            if (isPacked((pbObj *)m.value)) {
                packedInOrder_.push_back(packed_[packedIndex((pbObj *)m.value)]);
            } else {
                packedInOrder_.emplace_back();
                packedInOrder_.back().setValue((pbObj *)m.value);
            }
        } else {
            pairs_.push_back({(pbObj *)m.name, unpacked((pbObj *)m.value, frame)});
        }
    }
    pb::Ref<pbJsonValue> object;
    if (packed)
        object = pb::adopt(pb___JsonValueCreateObjectPacked(&blocks_, packedNames_.data(), packedInOrder_.data(), n,
                                                            chars_.data() + frame.charsBase,
                                                            chars_.size() - frame.charsBase));
    else
        object = pb::adopt(pb___JsonValueCreateObjectPairs(&blocks_, pairs_.data(), n));
    members_.resize((size_t)frame.base);
    packed_.resize((size_t)frame.packedBase);
    chars_.truncate(frame.charsBase);
    return object;
}

template <class Unit>
pb::Ref<pbJsonValue> Decoder<Unit>::run()
{
    enum class Step { ValueAt, FromToken, Complete, Next };
    Step step = Step::ValueAt;
    PB_INT pos = 0, depth = maxDepth_;
    Token token;
    pb::Ref<pbJsonValue> done;
    pbObj *packedDone = nullptr;  // or a packed number, in place of done
    Order order;
    for (;;) {
        switch (step) {
        case Step::ValueAt: {
            if (depth == 0) return fail(PB_JSON_DECODE_ERROR_CODE_DEPTH, pos), nullptr;
            if (!readToken(skip(pos), &token)) return nullptr;
            step = Step::FromToken;
            break;
        }
        case Step::FromToken: {
            if (token.kind == Kind::BeginArray || token.kind == Kind::BeginObject) {
                const bool object = token.kind == Kind::BeginObject;
                frames_.push_back({object, (PB_INT)(object ? members_.size() : items_.size()), depth, token.start,
                                   nullptr, 0, (PB_INT)packed_.size(), chars_.size(), 0});
                pos = token.end;
                step = Step::Next;
                break;
            }
            if (token.kind == Kind::EndArray || token.kind == Kind::EndObject || token.kind == Kind::Colon ||
                token.kind == Kind::Comma)
                return fail(PB_JSON_DECODE_ERROR_CODE_UNEXPECTED, token.end), nullptr;
            if ((token.kind == Kind::Number && (packedDone = packNumber(token))) ||
                (token.kind == Kind::String && (packedDone = packString(token)))) {
                pos = token.end;
                step = Step::Complete;
                break;
            }
            done = scalar(&token);
            locate(&done, token.start);
            pos = token.end;
            step = Step::Complete;
            break;
        }
        case Step::Complete: {
            if (frames_.empty()) {
                end_ = pos;
                return done;
            }
            Frame &frame = frames_.back();
            pbObj *item = packedDone ? packedDone : (pbObj *)done.release();
            packedDone = nullptr;
            if (frame.object) {
                pbString *name = frame.name.release();
                const PB_CHAR *chars = pbStringBacking(name);
                const PB_INT length = pbStringLength(name);
                members_.push_back({name, (pbJsonValue *)item, pos, chars, length, frame.nameKey});
            }
            else items_.push_back(item);
            step = Step::Next;
            break;
        }
        case Step::Next: {
            Frame &frame = frames_.back();
            const PB_INT r = skip(pos);
            if (!readToken(r, &token, frame.object)) return nullptr;
            if (token.kind == (frame.object ? Kind::EndObject : Kind::EndArray)) {
                if (frame.object) {
                    const PB_INT dup = earliestDuplicate(frame.base, (PB_INT)members_.size(), &order);
                    if (dup >= 0) return fail(PB_JSON_DECODE_ERROR_CODE_DUPLICATE, members_[(size_t)dup].end), nullptr;
                    done = closeObject(frame, order);
                } else {
                    done = closeArray(frame);
                }
                locate(&done, frame.start);
                frames_.pop_back();
                pos = token.end;
                step = Step::Complete;
                break;
            }
            const bool any = (PB_INT)(frame.object ? members_.size() : items_.size()) > frame.base;
            if (any) {
                if (token.kind != Kind::Comma) return fail(PB_JSON_DECODE_ERROR_CODE_UNEXPECTED, r), nullptr;
                pos = token.end;
            }
            depth = frame.depth - 1;
            if (!frame.object) {
                if (any) {
                    step = Step::ValueAt;
                } else {
                    if (depth == 0) return fail(PB_JSON_DECODE_ERROR_CODE_DEPTH, r), nullptr;
                    step = Step::FromToken;
                }
                break;
            }
            if (any) {
                const PB_INT s = skip(pos);
                if (!readToken(s, &token, true)) return nullptr;
            }
            if (token.kind != Kind::String) return fail(PB_JSON_DECODE_ERROR_CODE_UNEXPECTED, token.start), nullptr;
            frame.name = std::move(token.text);
            frame.nameKey = token.nameKey;
            const PB_INT c = skip(token.end);
            if (!readToken(c, &token)) return nullptr;
            if (token.kind != Kind::Colon) return fail(PB_JSON_DECODE_ERROR_CODE_UNEXPECTED, c), nullptr;
            pos = token.end;
            step = Step::ValueAt;
            break;
        }
        }
    }
}

pbJsonDecodeResult *errorResult(PB_INT code, pbLocation *location)
{
    auto error = pb::adopt(pbJsonDecodeErrorCreate(code, location));
    return pbJsonDecodeResultCreateError(error.get());
}

/* Decodes the units with the options' flags (normalised) and, for code points, the location map.
   Bytes give null instead of an error: the caller decodes the text again, which reports the error
   as the text has it (or decodes what the charset flags make of ill-formed UTF-8). */
template <class Unit>
pbJsonDecodeResult *decodeUnits(const Unit *chs, PB_INT length, PB_INT flags, pbJsonOptions *opt,
                                pbParserLocationMap *map)
{
    Decoder<Unit> decoder(chs, length, flags, pbJsonOptionsDecodeUnicodeNormalForm(opt),
                          pbJsonOptionsDecodeMaxDepth(opt), map);
    pb::Ref<pbJsonValue> value = decoder.run();
    pb::Ref<pbJsonDecodeError> error;
    PB_INT code = decoder.errorCode(), at = decoder.errorAt();
    if (value) {
        // The position after the value is where the decoder stopped: skip white space from there.
        PB_INT end = decoder.end();
        if constexpr (std::is_same_v<Unit, PB_CHAR>) end += pb___JsonSkipWhitespace(chs + end, length - end, flags);
        else end += pb::json::skipPlainWhitespace(chs + end, length - end);
        if (end < length) {
            value = nullptr;
            code = PB_JSON_DECODE_ERROR_CODE_TRAILING;
            at = end;
        }
    }
    if constexpr (!std::is_same_v<Unit, PB_CHAR>) {
        if (!value) return nullptr;
    }
    if (!value) {
        pb::Ref<pbLocation> errorLocation;
        if (map) errorLocation = pb::adopt(pbParserLocationMapLookupIndex(map, at));
        error = pb::adopt(pbJsonDecodeErrorCreate(code, errorLocation.get()));
    }
    PB_ASSERT(PB_BOOL_FROM( value ) != PB_BOOL_FROM( error ));
    return value ? pbJsonDecodeResultCreateSuccess(value.get()) : pbJsonDecodeResultCreateError(error.get());
}


}  // namespace

extern "C" {

pbJsonDecodeResult *pbJsonDecode(pbBuffer *buf, pbLocation *location)
{
    auto opt = pb::adopt(pbJsonOptionsCreate());
    return pbJsonDecodeWithOptions(buf, opt.get(), location);
}

pbJsonDecodeResult *pbJsonDecodeWithOptions(pbBuffer *buf, pbJsonOptions *opt, pbLocation *location)
{
    PB_ASSERT(buf);
    PB_ASSERT(opt);
    // A document the decoder accepts from its bytes is well-formed UTF-8 (outside strings only ASCII
    // passes, inside them every run is checked), which is its text whatever the charset flags say,
    // unless it starts with a byte order mark. So when no option needs the code points the bytes are
    // read first; anything they do not decode to a value is decoded from its text.
    const PB_INT flags = pbJsonFlagsNormalize(pbJsonOptionsFlags(opt));
    constexpr PB_INT kNeedsCodePoints = PB___JSON_FLAG_LOCATIONS | PB_JSON_FLAG_DECODE_ACCEPT_ANY_WHITESPACE |
                                        PB_JSON_FLAG_DECODE_ACCEPT_ANY_HEXDIG;
    const uint8_t *bytes = pbBufferBacking(buf);
    const PB_INT length = pbBufferLength(buf);
    if (pbJsonOptionsDecodeCharset(opt) == PB_CHARSET_UTF_8 && !(flags & kNeedsCodePoints) &&
        !(length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF))
        if (pbJsonDecodeResult *result = decodeUnits(bytes, length, flags, opt, nullptr)) return result;

    auto text = pb::adopt(pbCharsetTryConvertBufferToStringWithFlags(pbJsonOptionsDecodeCharset(opt), buf,
                                                                     pbJsonOptionsDecodeCharsetFlags(opt)));
    if (!text) return errorResult(PB_JSON_DECODE_ERROR_CODE_CHARSET, location);
    return pbJsonDecodeStringWithOptions(text.get(), opt, location);
}

pbJsonDecodeResult *pbJsonDecodeString(pbString *pbs, pbLocation *location)
{
    auto opt = pb::adopt(pbJsonOptionsCreate());
    return pbJsonDecodeStringWithOptions(pbs, opt.get(), location);
}

pbJsonDecodeResult *pbJsonDecodeStringWithOptions(pbString *pbs, pbJsonOptions *opt, pbLocation *location)
{
    PB_ASSERT(pbs);
    PB_ASSERT(opt);
    const PB_INT flags = pbJsonFlagsNormalize(pbJsonOptionsFlags(opt));
    const PB_CHAR *chs = pbStringBacking(pbs);
    const PB_INT length = pbStringLength(pbs);
    pb::Ref<pbParserLocationMap> map;
    if (flags & PB___JSON_FLAG_LOCATIONS)
        map = pb::adopt(pbParserLocationMapCreate(location, pbJsonOptionsDecodeNlfFlags(opt), chs, length));

    return decodeUnits(chs, length, flags, opt, map.get());
}

PB_BOOL pb___JsonDecodeSetWideBlocks(PB_BOOL on)
{
#if defined(__x86_64__)
    return __atomic_exchange_n(&wideBlocksOn, on && kWideBlocks, __ATOMIC_RELAXED);
#else
    (void)on;
    return PB_FALSE;
#endif
}

}  // extern "C"
