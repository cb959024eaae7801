/* Random operation sequences on buffers, checked step by step against a std::vector<bool> model.
   Several variables share buffers, so a change that leaks into another holder shows at once. */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_buffer_private.h"
#include "pb/runtime/pb_obj_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"
#include "support/pb_test_support.h"

namespace pb_buffer_random_test {

namespace {

using Bits = std::vector<bool>;
using u64 = uint64_t;

// The random choice in change() casts a number from 0 to 3 to this type, so the values must stay
// contiguous from zero and match the cases of DISPATCH.
enum Verb { kWrite, kInsert, kAppend, kPrepend };

// Pastes the function name together and calls it, reading verb, buf and at from the calling scope.
// DISPATCH(Bit, Leading, src, a) with kInsert becomes pbBufferBitInsertLeading(buf, at, src, a);
// an empty fam selects the byte family. Append and Prepend take no position, so at is ignored for
// them.
#define DISPATCH(fam, suffix, ...)                                                                 \
    switch (verb) {                                                                                \
    case kWrite: pbBuffer##fam##Write##suffix(buf, at, __VA_ARGS__); break;                        \
    case kInsert: pbBuffer##fam##Insert##suffix(buf, at, __VA_ARGS__); break;                      \
    case kAppend: pbBuffer##fam##Append##suffix(buf, __VA_ARGS__); break;                          \
    case kPrepend: pbBuffer##fam##Prepend##suffix(buf, __VA_ARGS__); break;                        \
    }

// The caller must ensure that off + cnt does not exceed the size, since the iterators are not
// checked.
Bits sub(const Bits &b, u64 off, u64 cnt) { return Bits(b.begin() + off, b.begin() + off + cnt); }

// Lists the low count bits from the highest down, the order buffers use: fromValue(5, 3) is 1, 0,
// 1. A count of 0 gives an empty vector, and 64 is the largest allowed because the shift must stay
// below the width of value.
Bits fromValue(u64 value, unsigned count)
{
    Bits r;
    for (unsigned i = count; i-- > 0;) r.push_back((value >> i) & 1);
    return r;
}

Bits fromBytes(const std::vector<uint8_t> &bytes)
{
    Bits r;
    for (uint8_t b : bytes) {
        Bits v = fromValue(b, 8);
        r.insert(r.end(), v.begin(), v.end());
    }
    return r;
}

// Builds the expected text from the model alone, without calling the buffer code. The bits 101
// fill the top of a byte, giving a0, and since fewer than eight were present the count follows:
// [a0/3].
std::string textOf(const Bits &b)
{
    static const char hex[] = "0123456789abcdef";
    std::string s = "[";
    for (u64 i = 0; i < b.size(); i += 8) {
        unsigned byte = 0;
        u64 n = std::min<u64>(8, b.size() - i);
        for (u64 k = 0; k < n; k++) byte |= (unsigned)b[i + k] << (7 - k);
        if (i) s += ' ';
        s += hex[byte >> 4];
        s += hex[byte & 15];
        if (n < 8) s += "/" + std::to_string(n);
    }
    return s + "]";
}

// Holds one reference to buf together with the bits it should contain. Several slots may point to
// the same buffer, but each has its own copy of the model.
struct Slot {
    pbBuffer *buf = nullptr;
    Bits model;
};

// Drives five slots through random operations. Each step changes at most one slot's variable,
// applies the same change to that slot's model with plain vector operations, and then compares all
// slots with their models.
class Runner {
public:
    explicit Runner(unsigned seed) : rng_(seed)
    {
        for (Slot &s : slots_) s.buf = pbBufferCreate();
    }
    ~Runner()
    {
        for (Slot &s : slots_) pbBufferRelease(s.buf);
    }

    // A failed ASSERT only leaves verify(), so the loop condition is what ends the sequence,
    // before a wrong state can cause follow-up failures. All slots are verified, not just the
    // changed one, because a write into a shared buffer would show in the others.
    void run(int steps)
    {
        for (step_ = 0; step_ < steps && !::testing::Test::HasFailure(); step_++) {
            one();
            for (int i = 0; i < kSlots; i++) verify(i);
        }
    }

private:
    static constexpr int kSlots = 5;
    static constexpr u64 kSoftLimit = 3000;  // bits; longer buffers mostly shrink

    // Both ends are included, and lo must not exceed hi.
    u64 pick(u64 lo, u64 hi) { return std::uniform_int_distribution<u64>(lo, hi)(rng_); }
    bool chance(int percent) { return pick(0, 99) < (u64)percent; }
    /* A bit position or count, often a byte multiple so that the fast paths run too. */
    u64 pickBits(u64 hi)
    {
        // For hi = 13 this branch yields 0 or 8, while the other yields anything from 0 to 13.
        // Both stay within hi, which callers rely on for their ranges.
        if (chance(50) && hi >= 8) return pick(0, hi / 8) * 8;
        return pick(0, hi);
    }
    // Mostly limits the count to 200 bits, so that slots are not emptied by almost every deletion.
    u64 pickCount(u64 hi) { return chance(70) ? pickBits(std::min<u64>(hi, 200)) : pickBits(hi); }

    // Out of 100 draws, on average 55 change content, 20 delete, 5 align, 8 share, 8 create and 4
    // compare.
    void one()
    {
        int target = (int)pick(0, kSlots - 1);
        u64 op = pick(0, 99);
        if (op < 55) change(target);
        else if (op < 75) del(target);
        else if (op < 80) align(target);
        else if (op < 88) share(target);
        else if (op < 96) create(target);
        else compareSome();
    }

    // Works in three stages: build the expected source bits for the chosen kind, settle verb and
    // position, then call the buffer function and repeat the change on the model. The source slot
    // may be the target itself, or share its buffer, so self-insertion is covered as well.
    void change(int target)
    {
        Slot &t = slots_[target];
        bool bit = chance(50);
        Verb verb = (Verb)pick(0, 3);
        int srcIdx = (int)pick(0, kSlots - 1);
        Slot &s = slots_[srcIdx];
        pbBuffer *src = s.buf;
        const u64 sl = s.model.size();
        int kind = (int)pick(0, 10);
        // Above the limit, growing verbs become writes. A slot can still pass the limit, because a
        // write longer than its target is turned into an append further down.
        if (t.model.size() > kSoftLimit && verb != kWrite) verb = kWrite;

        // Source bits, in the family's units for the call.
        Bits bits;
        u64 a = 0, b = 0, value = 0;
        uint8_t byte = 0;
        std::vector<uint8_t> bytes;
        switch (kind) {
        case 0: bits = s.model; break;
        case 1:  // Leading
        case 2:  // Trailing
            if (bit) {
                a = pickBits(sl);
                bits = kind == 1 ? sub(s.model, 0, a) : sub(s.model, sl - a, a);
            } else {
                a = pick(0, sl / 8);
                // Trailing counts whole bytes back from the last bit, not from the last byte
                // boundary. With 12 source bits and a = 1 this is bits 4 to 11.
                bits = kind == 1 ? sub(s.model, 0, 8 * a) : sub(s.model, sl - 8 * a, 8 * a);
            }
            break;
        case 3:  // Inner
        case 4:  // Outer
            if (bit) {
                a = pickBits(sl);
                b = pickBits(sl - a);
            } else {
                a = pick(0, sl / 8);
                b = pick(0, sl / 8 - a);
            }
            {
                // Converts the range to bits, as the model knows no bytes: in the byte family a =
                // 2 and b = 3 mean offset 16 and 24 bits.
                u64 o = bit ? a : 8 * a, n = bit ? b : 8 * b;
                if (kind == 3) {
                    bits = sub(s.model, o, n);
                } else {
                    // An Outer source is the content before the range joined to the content after
                    // it.
                    bits = sub(s.model, 0, o);
                    Bits rest = sub(s.model, o + n, sl - o - n);
                    bits.insert(bits.end(), rest.begin(), rest.end());
                }
            }
            break;
        case 5:
            a = pick(0, 64);
            // The generator yields 32 bits per call, so two draws fill the value. Only its low a
            // bits count, and the rest is noise the buffer code has to ignore.
            value = ((u64)rng_() << 32) ^ rng_();
            bits = fromValue(value, (unsigned)a);
            break;
        case 6:
            value = rng_();
            // The call receives the full 32-bit value, which checks that everything above the low
            // byte is dropped.
            bits = fromValue(value & 0xFF, 8);
            break;
        case 7:
            byte = (uint8_t)rng_();
            a = pick(0, 40);
            bytes.assign(a, byte);
            bits = fromBytes(bytes);
            break;
        case 8:
            a = pick(0, 40);
            for (u64 i = 0; i < a; i++) bytes.push_back((uint8_t)rng_());
            bits = fromBytes(bytes);
            break;
        default:
            a = bit ? pickCount(300) : pick(0, 40);
            // Kind 9 fills with zeros and kind 10 with ones.
            bits = Bits(bit ? a : 8 * a, kind == 10);
            break;
        }

        const u64 tl = t.model.size(), n = bits.size();
        u64 pos = 0, at = 0;
        if (verb == kWrite) {
            // A write must fit inside the target, so a source that is too long is appended
            // instead. From here on, at is in the units of the called family and pos is in bits:
            // byte position 3 gives at = 3 and pos = 24.
            if (n > tl) verb = kAppend;
            else if (bit) pos = at = pickBits(tl - n);
            else at = pick(0, (tl - n) / 8), pos = 8 * at;
        } else if (verb == kInsert) {
            if (bit) pos = at = pickBits(tl);
            else at = pick(0, tl / 8), pos = 8 * at;
        }
        // Comes after the choice above because a write may just have become an append.
        if (verb == kAppend) pos = tl;
        if (verb == kPrepend) pos = 0;

        // Bytes taken from a buffer's own storage must survive the change.
        const void *data = bytes.data();
        // Replaces the data with a pointer into the source's storage. The new bits are again 8 * a
        // long, so n and the position worked out above remain valid. The extra byte required of sl
        // guarantees room for the range, and a nonzero a implies real storage.
        if (kind == 8 && chance(20) && sl >= 8 * a + 8 && a) {
            u64 from = pick(0, sl / 8 - a);
            data = pbBufferBacking(src) + from;
            bits = sub(s.model, 8 * from, 8 * a);
        }

        pbBuffer *before = t.buf;
        pbBuffer **buf = &t.buf;
        last_ = "change kind " + std::to_string(kind) + " verb " + std::to_string(verb) + (bit ? " bit" : " byte");
        if (bit) {
            switch (kind) {
            case 0: DISPATCH(Bit, , src); break;
            case 1: DISPATCH(Bit, Leading, src, (PB_INT)a); break;
            case 2: DISPATCH(Bit, Trailing, src, (PB_INT)a); break;
            case 3: DISPATCH(Bit, Inner, src, (PB_INT)a, (PB_INT)b); break;
            case 4: DISPATCH(Bit, Outer, src, (PB_INT)a, (PB_INT)b); break;
            case 5: DISPATCH(Bit, Bits, (PB_INT)value, (PB_INT)a); break;
            case 6: DISPATCH(Bit, Byte, (PB_INT)value); break;
            case 7: DISPATCH(Bit, ByteRun, byte, (PB_INT)a); break;
            case 8: DISPATCH(Bit, Bytes, data, (PB_INT)a); break;
            case 9: DISPATCH(Bit, Zero, (PB_INT)a); break;
            case 10: DISPATCH(Bit, One, (PB_INT)a); break;
            }
        } else {
            switch (kind) {
            case 0: DISPATCH(, , src); break;
            case 1: DISPATCH(, Leading, src, (PB_INT)a); break;
            case 2: DISPATCH(, Trailing, src, (PB_INT)a); break;
            case 3: DISPATCH(, Inner, src, (PB_INT)a, (PB_INT)b); break;
            case 4: DISPATCH(, Outer, src, (PB_INT)a, (PB_INT)b); break;
            case 5: DISPATCH(, Bits, (PB_INT)value, (PB_INT)a); break;
            case 6: DISPATCH(, Byte, (PB_INT)value); break;
            case 7: DISPATCH(, ByteRun, byte, (PB_INT)a); break;
            case 8: DISPATCH(, Bytes, data, (PB_INT)a); break;
            case 9: DISPATCH(, Zero, (PB_INT)a); break;
            case 10: DISPATCH(, One, (PB_INT)a); break;
            }
        }
        // The bits were copied out of the source model beforehand, so this is right even when
        // source and target are the same slot.
        if (verb == kWrite) {
            for (u64 i = 0; i < n; i++) t.model[pos + i] = bits[i];
        } else {
            t.model.insert(t.model.begin() + pos, bits.begin(), bits.end());
        }
        if (n == 0) {
            EXPECT_EQ(t.buf, before) << "an empty change must keep the variable";
        }
    }

    // Kinds 0 and 1 drop content from one end, kind 2 removes a range, and kind 3 keeps only the
    // range. Each is followed by the same cut in the model.
    void del(int target)
    {
        Slot &t = slots_[target];
        bool bit = chance(50);
        int kind = (int)pick(0, 3);
        const u64 tl = t.model.size();
        u64 a = 0, b = 0;
        last_ = "del kind " + std::to_string(kind) + (bit ? " bit" : " byte");
        pbBuffer *before = t.buf;
        if (kind == 0 || kind == 1) {
            a = bit ? pickCount(tl) : (chance(70) ? pick(0, std::min<u64>(tl / 8, 30)) : pick(0, tl / 8));
            u64 n = bit ? a : 8 * a;
            if (kind == 0) {
                bit ? pbBufferBitDelLeading(&t.buf, (PB_INT)a) : pbBufferDelLeading(&t.buf, (PB_INT)a);
                t.model.erase(t.model.begin(), t.model.begin() + n);
            } else {
                bit ? pbBufferBitDelTrailing(&t.buf, (PB_INT)a) : pbBufferDelTrailing(&t.buf, (PB_INT)a);
                t.model.erase(t.model.end() - n, t.model.end());
            }
            if (n == 0) {
            EXPECT_EQ(t.buf, before);
        }
            return;
        }
        if (bit) {
            a = pickBits(tl);
            // Removing a range leans towards small counts; for kind 3 the count is what survives,
            // so it is drawn from everything after a.
            b = kind == 2 ? pickCount(tl - a) : pickBits(tl - a);
        } else {
            a = pick(0, tl / 8);
            b = pick(0, tl / 8 - a);
        }
        u64 o = bit ? a : 8 * a, n = bit ? b : 8 * b;
        if (kind == 2) {
            bit ? pbBufferBitDelInner(&t.buf, (PB_INT)a, (PB_INT)b) : pbBufferDelInner(&t.buf, (PB_INT)a, (PB_INT)b);
            t.model.erase(t.model.begin() + o, t.model.begin() + o + n);
            if (n == 0) {
            EXPECT_EQ(t.buf, before);
        }
        } else {
            bit ? pbBufferBitDelOuter(&t.buf, (PB_INT)a, (PB_INT)b) : pbBufferDelOuter(&t.buf, (PB_INT)a, (PB_INT)b);
            t.model = sub(t.model, o, n);
            // Keeping all tl bits is only possible from offset 0, so this is the no-op case of an
            // outer deletion and must leave the variable alone.
            if (n == tl) {
            EXPECT_EQ(t.buf, before);
        }
        }
        // Content deleted down to nothing leaves no storage behind, hence a null backing pointer.
        if (t.model.empty()) {
            EXPECT_EQ(pbBufferBacking(t.buf), nullptr);
        }
    }

    void align(int target)
    {
        Slot &t = slots_[target];
        const u64 tl = t.model.size();
        // Bits missing to the next full byte: 3 for a length of 13. The outer modulo turns the 8
        // of an already aligned length into 0.
        const u64 k = (8 - tl % 8) % 8;
        pbBuffer *before = t.buf;
        u64 pos = 0;
        switch (pick(0, 5)) {
        case 0: pbBufferAppendAlignment(&t.buf), pos = tl; break;
        case 1: pbBufferBitAppendAlignment(&t.buf), pos = tl; break;
        case 2: pbBufferPrependAlignment(&t.buf); break;
        case 3: pbBufferBitPrependAlignment(&t.buf); break;
        case 4: {
            u64 at = pick(0, tl / 8);
            pbBufferInsertAlignment(&t.buf, (PB_INT)at);
            pos = 8 * at;
            break;
        }
        default:
            pos = pickBits(tl);
            pbBufferBitInsertAlignment(&t.buf, (PB_INT)pos);
        }
        last_ = "align";
        t.model.insert(t.model.begin() + pos, k, false);
        if (k == 0) {
            EXPECT_EQ(t.buf, before);
        }
    }

    void share(int target)
    {
        int from = (int)pick(0, kSlots - 1);
        last_ = "share";
        pbBuffer *old = slots_[target].buf;
        // Retaining before the release matters when both slots hold the same buffer, since the
        // release could otherwise drop its last reference.
        slots_[target].buf = pbBufferRetain(slots_[from].buf);
        pbBufferRelease(old);
        slots_[target].model = slots_[from].model;
    }

    // Makes a buffer in one of several ways and puts it in the target slot. The slot it is made
    // from can be the target itself, so the old buffer is released only after the new one and its
    // model are complete.
    void create(int target)
    {
        Slot &t = slots_[target];
        Slot &from = slots_[pick(0, kSlots - 1)];
        const u64 fl = from.model.size();
        pbBuffer *made = nullptr;
        Bits model;
        switch (pick(0, 7)) {
        case 0:
            made = pbBufferCreateFrom(from.buf), model = from.model;
            last_ = "create from";
            break;
        case 1: {
            u64 o = pickBits(fl), n = pickBits(fl - o);
            made = pbBufferBitRead(from.buf, (PB_INT)o, (PB_INT)n), model = sub(from.model, o, n);
            last_ = "bit read";
            break;
        }
        case 2: {
            u64 o = pick(0, fl / 8), n = pick(0, fl / 8 - o);
            made = pbBufferRead(from.buf, (PB_INT)o, (PB_INT)n), model = sub(from.model, 8 * o, 8 * n);
            last_ = "read";
            break;
        }
        case 3: {
            // Memory borrowed from another buffer, which the new one keeps alive.
            u64 o = pick(0, fl / 8), n = pick(0, fl / 8 - o);
            const uint8_t *backing = pbBufferBacking(from.buf);
            // An empty source has no backing memory, so null is passed with a count of 0. The
            // object passed last is the owner that the new buffer keeps alive, even after the
            // source slot moves on to another buffer.
            made = pbBufferCreateFromBytesUseWithRef(backing ? backing + o : nullptr, (PB_INT)n,
                                                     pbBufferObj(from.buf));
            model = sub(from.model, 8 * o, 8 * n);
            last_ = "borrow";
            break;
        }
        case 4: {
            u64 n = pick(0, 100);
            std::vector<uint8_t> bytes;
            for (u64 i = 0; i < n; i++) bytes.push_back((uint8_t)rng_());
            // The new buffer takes this block over as its own storage, which is why it comes from
            // pbMemAlloc and is not freed here.
            void *block = n ? pbMemAlloc((PB_INT)n) : nullptr;
            if (n) memcpy(block, bytes.data(), n);
            made = pbBufferCreateFromBytesUse(block, (PB_INT)n), model = fromBytes(bytes);
            last_ = "adopt";
            break;
        }
        case 5: {
            u64 value = ((u64)rng_() << 32) ^ rng_();
            unsigned n = (unsigned)pick(0, 64);
            made = pbBufferCreateFromBits((PB_INT)value, n), model = fromValue(value, n);
            last_ = "from bits";
            break;
        }
        case 6: {
            u64 n = pick(0, 50);
            std::vector<uint8_t> bytes;
            for (u64 i = 0; i < n; i++) bytes.push_back((uint8_t)rng_());
            made = pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)n), model = fromBytes(bytes);
            last_ = "bytes copy";
            break;
        }
        default:
            // Clearing changes the slot's variable directly, so this case returns before the
            // replacement below.
            pbBufferClear(&t.buf);
            t.model.clear();
            last_ = "clear";
            return;
        }
        pbBufferRelease(t.buf);
        t.buf = made;
        t.model = model;
    }

    void compareSome()
    {
        Slot &x = slots_[pick(0, kSlots - 1)], &y = slots_[pick(0, kSlots - 1)];
        // Comparing bool vectors is lexicographic with false before true, and a proper prefix
        // sorts first. Buffers must order the same way and return exactly -1, 0 or 1.
        int expected = x.model < y.model ? -1 : y.model < x.model ? 1 : 0;
        EXPECT_EQ(pbBufferCompare(x.buf, y.buf), expected) << "step " << step_;
        EXPECT_EQ(pbBufferEquals(x.buf, y.buf), expected == 0);
        if (x.model.size() < 400) {
            auto text = pb::adopt(pbBufferToString(x.buf));
            EXPECT_EQ(pbtest::utf8(text.get()), textOf(x.model)) << "step " << step_;
        }
        last_ = "compare";
    }

    // Checks length, layout and content. A buffer is in one of three states: without storage, with
    // all three sizes zero; borrowing memory through ref, with no allocation reported; or owning
    // its storage, where front slack, content and back slack add up to exactly the bytes reported.
    void verify(int idx)
    {
        const Slot &s = slots_[idx];
        const pbBuffer *b = s.buf;
        const Bits &m = s.model;
        ASSERT_EQ(pbBufferBitLength(s.buf), (PB_INT)m.size()) << "slot " << idx << " step " << step_ << " " << last_;
        ASSERT_EQ(pbBufferLength(s.buf), (PB_INT)(m.size() / 8));
        ASSERT_EQ(b->bitFspace % 8, 0u);
        PB_INT reported = pb___ObjDbgAllocationSize(pbBufferObj(s.buf));
        if (!b->storage) {
            ASSERT_EQ(b->bitFspace + b->bitLength + b->bitBspace, 0u);
            ASSERT_EQ(reported, 0);
        } else if (b->ref) {
            ASSERT_EQ(reported, 0);
        } else {
            const u64 total = b->bitFspace + b->bitLength + b->bitBspace;
            ASSERT_EQ(total % 8, 0u);
            ASSERT_EQ((u64)reported, total / 8) << "slot " << idx << " step " << step_ << " " << last_;
            // Compaction keeps own slack within twice the standard amounts.
            ASSERT_LE(b->bitFspace, 1280u) << last_;
            // The bounds are twice the standard back slack of 1280 bits, or of 1048576 bits once
            // the content exceeds 8388607 bits.
            ASSERT_LE(b->bitBspace, b->bitLength <= 8388607 ? 2560u : 2097152u) << "step " << step_ << " " << last_;
        }
        const uint8_t *c = pbBufferBacking(s.buf);
        for (u64 i = 0; i < m.size(); i++) {
            // Bit i sits in byte i / 8, counted from the top: bit 10 is in byte 1 at shift 5. An
            // empty model never enters the loop, so a null backing pointer is not read.
            if ((((c[i / 8] >> (7 - i % 8)) & 1) != 0) != m[i])
                FAIL() << "slot " << idx << " bit " << i << " step " << step_ << " " << last_;
        }
    }

    // The only source of randomness, so with the same standard library a seed repeats the same
    // sequence of steps.
    std::mt19937 rng_;
    Slot slots_[kSlots];
    int step_ = 0;
    // Names the latest operation, which failure messages print with slot and step to show what
    // caused a mismatch.
    std::string last_;
};

/* One test per seed, so the sequences run side by side. */
class BufferRandomTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(BufferRandomTest, AgreesWithBitVectorModel) { Runner(GetParam()).run(2500); }

INSTANTIATE_TEST_SUITE_P(Seeds, BufferRandomTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

}  // namespace

}  // namespace pb_buffer_random_test
