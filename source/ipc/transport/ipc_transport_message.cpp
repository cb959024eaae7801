/* The IPC messages: builders on the codec's encoder, and strict readers over the message bytes. */
#include "ipc/transport/ipc_transport_message_private.h"

#include <stdint.h>

#include <span>

#include "pb/base/pb_bytes.h"
#include "pb/base/pb_name.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_mem.h"

namespace {

using pb::bytes::Reader;

// Every builder begins here, so the type is the message's first byte, where readerOf and
// ipc___TransportMessageType look for it.
pb::Ref<pbEncoder> started(PB_INT type)
{
    auto enc = pb::adopt(pbEncoderCreate());
    pbEncoderWriteByte(enc.get(), type);
    return enc;
}

pbBuffer *finished(pbEncoder *enc) { return pbEncoderBuffer(enc); }

/* A response up to its payload: the Buffer form is its length's Int form, then the bytes. */
pb::Ref<pbEncoder> responseHead(PB_INT requestNumber, PB_INT payloadLength)
{
    // The order, number and then length, is the one the response decoder reads back with readInt
    // and readBuffer.
    auto enc = started(IPC___TRANSPORT_MESSAGE_RESPONSE);
    pbEncoderEncodeInt(enc.get(), requestNumber);
    pbEncoderEncodeInt(enc.get(), payloadLength);
    return enc;
}

/* An Int in its shortest form: 00 for zero, else a head of sign and count 1..8 and a magnitude
   without leading zero byte that fits the signed word. */
bool readInt(Reader &r, PB_INT *out)
{
    // Example: 82 01 00 has the sign bit set and count 2, so the magnitude is 0x0100 and the
    // result is -256.
    uint8_t head;
    if (!r.u8(&head)) return false;
    if (head == 0) {
        *out = 0;
        return true;
    }
    const bool negative = (head & 0x80) != 0;
    const size_t count = head & 0x7F;
    // This also refuses 80, a negative zero, so that zero keeps a single encoding.
    if (count < 1 || count > 8) return r.fail();
    std::span<const uint8_t> magnitude;
    if (!r.bytes(count, &magnitude)) return false;
    // 02 00 05 is refused because 01 05 already says 5.
    if (magnitude[0] == 0) return r.fail();
    uint64_t value = 0;
    for (uint8_t b : magnitude) value = value << 8 | b;
    if (!negative) {
        if (value > (uint64_t)INT64_MAX) return r.fail();
        *out = (PB_INT)value;
    } else {
        // The negative side reaches one further than the positive: magnitude 2^63 is the smallest
        // signed value. Negating in unsigned arithmetic avoids the signed overflow that this value
        // would cause.
        if (value > (uint64_t)INT64_MAX + 1) return r.fail();
        *out = (PB_INT)(0 - value);
    }
    return true;
}

/* A count of items of at least one byte each that the rest can hold. */
bool readCount(Reader &r, PB_INT *count)
{
    if (!readInt(r, count)) return false;
    // Checked before the caller allocates or slices, so a short message cannot claim a huge count.
    if (*count < 0 || (uint64_t)*count > r.remaining()) return r.fail();
    return true;
}

bool readString(Reader &r, pb::Ref<pbString> *out)
{
    PB_INT count;
    if (!readCount(r, &count)) return false;
    if (!count) {
        *out = pb::adopt(pbStringCreate());
        return true;
    }
    // The array belongs to this function until the string is created from it; the failure path
    // below must free it.
    auto *chars = (PB_CHAR *)pbMemAllocN(count, sizeof(PB_CHAR));
    for (PB_INT i = 0; i < count; i++) {
        uint8_t lead;
        std::span<const uint8_t> rest;
        // The count check promised only one byte per character, and wider ones take three, so the
        // bytes can still run out here. The loop just breaks; the test after it relies on the
        // reader remembering the failure.
        if (!r.u8(&lead)) break;
        if (lead < 0x80) {
            chars[i] = lead;
            continue;
        }
        // A character from 0x80 up takes three bytes: the lead's low five bits are the top of the
        // value and bits 5 and 6 must be clear. Example: 80 20 AC gives 0x20AC.
        if ((lead & 0x60) != 0 || !r.bytes(2, &rest)) {
            r.fail();
            break;
        }
        const PB_CHAR ch = (PB_CHAR)(lead & 0x1F) << 16 | (PB_CHAR)rest[0] << 8 | rest[1];
        // Values below 0x80 must use the one-byte form, and five top bits could reach 0x1FFFFF,
        // beyond the last code point.
        if (ch < 0x80 || ch > 0x10FFFF) {
            r.fail();
            break;
        }
        chars[i] = ch;
    }
    if (r.failed()) {
        pbMemFree(chars);
        return false;
    }
    *out = pb::adopt(pbStringCreateFromCharsUse(chars, count));
    return true;
}

/* A buffer that borrows its bytes from the message, which it holds: a large payload is not
   copied once more on its way up. */
bool readBuffer(Reader &r, pbBuffer *message, pb::Ref<pbBuffer> *out)
{
    PB_INT count;
    std::span<const uint8_t> bytes;
    // readCount has ruled out a negative count, so the cast to size_t keeps its value.
    if (!readCount(r, &count) || !r.bytes((size_t)count, &bytes)) return false;
    *out = pb::adopt(pbBufferCreateFromBytesUseWithRef(bytes.data(), count, pbBufferObj(message)));
    return true;
}

/* A reader past the type byte, failed when the message is of another type. */
Reader readerOf(pbBuffer *message, PB_INT type)
{
    // Callers don't test the returned reader: for an empty message or a wrong type they rely on
    // their next reads, or done(), to fail.
    PB_ASSERT(message);
    Reader r(pbBufferBacking(message), (size_t)pbBufferLength(message));
    uint8_t got;
    if (r.u8(&got) && got != type) r.fail();
    return r;
}

// Moves the reference to the caller, who then owns it. With a null slot it stays in the Ref and is
// dropped when the decoder returns.
template <class T>
void handOut(T **slot, pb::Ref<T> &value)
{
    if (slot) *slot = value.release();
}

}  // namespace

extern "C" {

pbBuffer *ipc___TransportMessageEncodeRequest(PB_INT requestNumber, pbString *functionName, pbBuffer *payload)
{
    PB_ASSERT(functionName);
    // The request decoder applies the same name rule, but returns false where this asserts.
    PB_ASSERT(pbNameCamelCaseOk( functionName, PB_TRUE ));
    PB_ASSERT(payload);
    auto enc = started(IPC___TRANSPORT_MESSAGE_REQUEST);
    pbEncoderEncodeInt(enc.get(), requestNumber);
    pbEncoderEncodeString(enc.get(), functionName);
    pbEncoderEncodeBuffer(enc.get(), payload);
    return finished(enc.get());
}

pbBuffer *ipc___TransportMessageEncodeResponse(PB_INT requestNumber, pbBuffer *payload)
{
    PB_ASSERT(payload);
    auto enc = responseHead(requestNumber, pbBufferLength(payload));
    // Raw bytes only, as responseHead has already written the length.
    pbEncoderWrite(enc.get(), payload);
    return finished(enc.get());
}

// The caller must follow this head with exactly payloadLength bytes: with fewer the decoder fails
// on the count, with more on done().
pbBuffer *ipc___TransportMessageEncodeResponseHead(PB_INT requestNumber, PB_INT payloadLength)
{
    PB_ASSERT(payloadLength >= 0);
    // The temporary encoder lives until the end of the full expression, so it is still there while
    // finished uses it.
    return finished(responseHead(requestNumber, payloadLength).get());
}

pbBuffer *ipc___TransportMessageEncodeErrorResponse(PB_INT requestNumber)
{
    auto enc = started(IPC___TRANSPORT_MESSAGE_ERROR_RESPONSE);
    pbEncoderEncodeInt(enc.get(), requestNumber);
    return finished(enc.get());
}

pbBuffer *ipc___TransportMessageEncodeNotify(pbBuffer *channelIdentifier, pbBuffer *payload)
{
    PB_ASSERT(channelIdentifier);
    PB_ASSERT(payload);
    auto enc = started(IPC___TRANSPORT_MESSAGE_NOTIFY);
    pbEncoderEncodeBuffer(enc.get(), channelIdentifier);
    pbEncoderEncodeBuffer(enc.get(), payload);
    return finished(enc.get());
}

PB_INT ipc___TransportMessageType(pbBuffer *message)
{
    PB_ASSERT(message);
    // An empty message gives -1, which no byte value can equal. Nothing after the type is checked.
    return pbBufferLength(message) ? pbBufferReadByte(message, 0) : -1;
}

PB_BOOL ipc___TransportMessageTryDecodeRequest(pbBuffer *message, PB_INT *requestNumber, pbString **functionName,
                                               pbBuffer **payload)
{
    Reader r = readerOf(message, IPC___TRANSPORT_MESSAGE_REQUEST);
    PB_INT number;
    pb::Ref<pbString> name;
    pb::Ref<pbBuffer> data;
    if (!readInt(r, &number) || !readString(r, &name)) return PB_FALSE;
    if (!pbNameCamelCaseOk(name.get(), PB_TRUE)) return PB_FALSE;
    // done() refuses bytes left over after the last field. The outputs are written only past this
    // point, so a false return leaves them untouched.
    if (!readBuffer(r, message, &data) || !r.done()) return PB_FALSE;
    if (requestNumber) *requestNumber = number;
    handOut(functionName, name);
    handOut(payload, data);
    return PB_TRUE;
}

PB_BOOL ipc___TransportMessageTryDecodeResponse(pbBuffer *message, PB_INT *requestNumber, pbBuffer **payload)
{
    Reader r = readerOf(message, IPC___TRANSPORT_MESSAGE_RESPONSE);
    PB_INT number;
    pb::Ref<pbBuffer> data;
    if (!readInt(r, &number) || !readBuffer(r, message, &data) || !r.done()) return PB_FALSE;
    if (requestNumber) *requestNumber = number;
    handOut(payload, data);
    return PB_TRUE;
}

PB_BOOL ipc___TransportMessageTryDecodeErrorResponse(pbBuffer *message, PB_INT *requestNumber)
{
    Reader r = readerOf(message, IPC___TRANSPORT_MESSAGE_ERROR_RESPONSE);
    PB_INT number;
    if (!readInt(r, &number) || !r.done()) return PB_FALSE;
    if (requestNumber) *requestNumber = number;
    return PB_TRUE;
}

PB_BOOL ipc___TransportMessageTryDecodeNotify(pbBuffer *message, pbBuffer **channelIdentifier, pbBuffer **payload)
{
    Reader r = readerOf(message, IPC___TRANSPORT_MESSAGE_NOTIFY);
    pb::Ref<pbBuffer> channel, data;
    // Both buffers borrow from the message, so either one handed out keeps the whole message in
    // memory.
    if (!readBuffer(r, message, &channel) || !readBuffer(r, message, &data) || !r.done()) return PB_FALSE;
    handOut(channelIdentifier, channel);
    handOut(payload, data);
    return PB_TRUE;
}

}  // extern "C"
