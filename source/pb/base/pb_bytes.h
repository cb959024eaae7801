/* Big-endian bytes of wire and file formats, for C++ code only: a reader over a span that latches
   its first failure, so a decoder may check once where it is convenient, and a writer onto a
   buffer that fills each length prefix once the bytes it counts are written. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <span>
#include <type_traits>
#include <utility>

#include "pb/base/pb_buffer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace pb::bytes {

/* The widths of a length prefix, in bytes. */
enum class Prefix : uint8_t { U8 = 1, U16 = 2, U32 = 4 };

constexpr size_t kPrefixU8Max = 0xFF;
constexpr size_t kPrefixU16Max = 0xFFFF;
constexpr size_t kPrefixU32Max = 0xFFFFFFFF;

/* The most a prefix of that width counts. */
constexpr size_t prefixMax(Prefix width)
{
    return width == Prefix::U8 ? kPrefixU8Max : width == Prefix::U16 ? kPrefixU16Max : kPrefixU32Max;
}

/* The fewest bytes that hold value, for formats that write a number without leading zero bytes
   (0 for zero). */
constexpr size_t widthOf(uint64_t value)
{
    size_t width = 0;
    for (; value; value >>= 8) width++;
    return width;
}

/* A cursor over bytes the caller holds while it lives. A read that succeeds advances; one that
   fails leaves the cursor where it stood and sets the latch, after which every read fails, so the
   offset of a failed reader is where it failed. Offsets count from the start of the outermost
   reader, sub-readers' too, which a format that points back into its message needs. */
class Reader {
public:
    Reader() = default;
    explicit Reader(std::span<const uint8_t> bytes)
        : origin_(bytes.data()), pos_(bytes.data()), end_(bytes.data() + bytes.size())
    {
    }
    Reader(const void *bytes, size_t size) : Reader(std::span((const uint8_t *)bytes, size)) {}

    bool u8(uint8_t *value) { return uint(value); }
    bool u16(uint16_t *value) { return uint(value); }
    bool u32(uint32_t *value) { return uint(value); }
    bool u64(uint64_t *value) { return uint(value); }
    /* An unsigned number as wide as T. */
    template <class T>
    bool uint(T *value)
    {
        static_assert(std::is_unsigned_v<T>);
        const uint8_t *at = take(sizeof(T));
        if (!at) return false;
        T v = 0;
        for (size_t i = 0; i < sizeof(T); i++) v = (T)(v << 8 | at[i]);
        *value = v;
        return true;
    }

    /* An unsigned number of width bytes, at most eight (none: zero). */
    bool uintOf(size_t width, uint64_t *value)
    {
        PB_ASSERT(width <= sizeof(uint64_t));
        const uint8_t *at = take(width);
        if (!at) return false;
        uint64_t v = 0;
        for (size_t i = 0; i < width; i++) v = v << 8 | at[i];
        *value = v;
        return true;
    }

    /* The next count bytes, in place. */
    bool bytes(size_t count, std::span<const uint8_t> *out)
    {
        const uint8_t *at = take(count);
        if (!at) return false;
        *out = std::span(at, count);
        return true;
    }
    bool copy(void *out, size_t count)
    {
        const uint8_t *at = take(count);
        if (!at) return false;
        if (count) memcpy(out, at, count);
        return true;
    }
    bool skip(size_t count) { return take(count) != nullptr; }

    /* The next count bytes as a reader of their own. */
    bool sub(size_t count, Reader *out)
    {
        const uint8_t *at = take(count);
        if (!at) return false;
        *out = Reader(origin_, at, at + count);
        return true;
    }
    /* A length of the prefix's width, then that many bytes as a reader of their own; the prefix
       is not taken when they are not all there. */
    bool prefixed(Prefix width, Reader *out)
    {
        Reader ahead = *this;
        uint64_t count = 0;
        for (int i = 0; i < (int)width; i++) {
            uint8_t b;
            if (!ahead.u8(&b)) return fail();
            count = count << 8 | b;
        }
        if (!ahead.sub((size_t)count, out)) return fail();
        *this = ahead;
        return true;
    }

    /* Every byte read, and no failure. */
    bool done() const { return !failed_ && pos_ == end_; }
    bool failed() const { return failed_; }
    /* Sets the latch for what the caller found wrong in what it read; always false. */
    bool fail()
    {
        failed_ = true;
        return false;
    }

    size_t offset() const { return (size_t)(pos_ - origin_); }
    size_t remaining() const { return (size_t)(end_ - pos_); }
    /* The bytes not read yet. */
    std::span<const uint8_t> rest() const { return std::span(pos_, end_); }

private:
    Reader(const uint8_t *origin, const uint8_t *pos, const uint8_t *end) : origin_(origin), pos_(pos), end_(end) {}

    const uint8_t *take(size_t count)
    {
        if (failed_ || count > remaining()) {
            failed_ = true;
            return nullptr;
        }
        const uint8_t *at = pos_;
        pos_ += count;
        return at;
    }

    const uint8_t *origin_ = nullptr;
    const uint8_t *pos_ = nullptr;
    const uint8_t *end_ = nullptr;
    bool failed_ = false;
};

/* Appends to a buffer. A length prefix is reserved with open() and filled by close() with the
   bytes written since; one that does not fit its width sets the latch, after which nothing more
   is written and take() gives null. */
class Writer {
public:
    Writer() : buffer_(pb::adopt(pbBufferCreate())) {}
    /* Appends to a copy of buffer (copy on write: the caller's value stays as it is). */
    explicit Writer(pbBuffer *buffer) : buffer_(pb::retain(buffer)) { PB_ASSERT(buffer); }

    struct Mark {
        PB_INT at;
        Prefix width;
    };

    void u8(uint8_t value) { number(value); }
    void u16(uint16_t value) { number(value); }
    void u32(uint32_t value) { number(value); }
    void u64(uint64_t value) { number(value); }
    /* The width low bytes of value, at most eight. */
    void uintOf(uint64_t value, size_t width)
    {
        PB_ASSERT(width <= sizeof(uint64_t));
        uint8_t out[sizeof(uint64_t)];
        for (size_t i = 0; i < width; i++) out[i] = (uint8_t)(value >> (8 * (width - 1 - i)));
        bytes(std::span<const uint8_t>(out, width));
    }
    void bytes(std::span<const uint8_t> bytes)
    {
        if (!failed_ && !bytes.empty()) pbBufferAppendBytes(buffer_.ptr(), bytes.data(), (PB_INT)bytes.size());
    }

    Mark open(Prefix width)
    {
        const Mark mark{length(), width};
        if (!failed_) pbBufferAppendZero(buffer_.ptr(), (PB_INT)width);
        return mark;
    }
    /* False when the bytes since the mark are more than its width counts. */
    bool close(Mark mark)
    {
        if (failed_) return false;
        const PB_INT width = (PB_INT)mark.width;
        PB_ASSERT(mark.at >= 0 && mark.at + width <= length());
        const uint64_t count = (uint64_t)(length() - mark.at - width);
        if (count > prefixMax(mark.width)) {
            failed_ = true;
            return false;
        }
        uint8_t prefix[sizeof(uint32_t)];
        for (PB_INT i = 0; i < width; i++) prefix[i] = (uint8_t)(count >> (8 * (width - 1 - i)));
        pbBufferWriteBytes(buffer_.ptr(), mark.at, prefix, width);
        return true;
    }

    bool failed() const { return failed_; }
    PB_INT length() const { return pbBufferLength(buffer_.get()); }
    /* The bytes written; null after a failure. */
    pb::Ref<pbBuffer> take() { return failed_ ? pb::Ref<pbBuffer>() : std::move(buffer_); }

private:
    template <class T>
    void number(T value)
    {
        uint8_t out[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); i++) out[i] = (uint8_t)(value >> (8 * (sizeof(T) - 1 - i)));
        bytes(out);
    }

    pb::Ref<pbBuffer> buffer_;
    bool failed_ = false;
};

}  // namespace pb::bytes
