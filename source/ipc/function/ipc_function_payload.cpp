/* The one decoder of IPC function payloads: a row per shape says which values it holds, so every
   function refuses a missing value and bytes after the last one alike. */
#include "ipc/function/ipc_function_payload_internal.h"

#include "pb/deprecated/pb_decoder.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// A shape number picks a row of switches, and the decoder walks the columns in their fixed order,
// reading just the values switched on. Results gather in locals and move to the caller's struct
// after the last check, so a failure halfway leaves that struct as it was. The caller then owns
// the values and gives them back through the clear function.
struct Shape {
    bool raw;
    bool identifier;  // first
    bool string;      // then
    bool store;       // then
    bool flags;       // two Bools, last
    bool rest;        // bytes may follow
};

// Indexed by the shape number, so the rows must stand in the order of the IPC___FUNCTION_PAYLOAD_
// constants: 7 picks IDENTIFIER_STORE.
constexpr Shape kShapes[] = {
    /* RAW */ {true, false, false, false, false, false},
    /* NONE */ {false, false, false, false, false, false},
    /* STORE */ {false, false, false, true, false, false},
    /* STRING */ {false, false, true, false, false, false},
    /* STRING_STORE */ {false, false, true, true, false, false},
    /* IDENTIFIER */ {false, true, false, false, false, false},
    /* IDENTIFIER_STRING */ {false, true, true, false, false, false},
    /* IDENTIFIER_STORE */ {false, true, false, true, false, false},
    /* STRING_FLAGS */ {false, false, true, false, true, false},
    /* STRING_STORE_FLAGS */ {false, false, true, true, true, false},
    /* STRING_STORE_FLAGS_THEN_ANY */ {false, false, true, true, true, true},
};
// Stops the build when a shape is added without its row. It compares counts only and does not
// notice two rows swapped.
static_assert(sizeof kShapes / sizeof kShapes[0] == IPC___FUNCTION_PAYLOAD_COUNT);

}  // namespace

extern "C" {

PB_BOOL ipc___FunctionPayloadTryDecode(PB_INT shape, pbBuffer *payload, ipc___FunctionPayload *out)
{
    PB_ASSERT(IPC___FUNCTION_PAYLOAD_OK( shape ));
    PB_ASSERT(payload);
    PB_ASSERT(out);
    // The fields are overwritten below without releasing old values, so a struct used before must
    // be cleared first.
    PB_ASSERT(!out->identifier && !out->string && !out->store && !out->raw && !out->flags[0] && !out->flags[1]);
    const Shape &row = kShapes[shape];
    if (row.raw) {
        // Takes a reference of its own, so that clearing releases raw like the other fields.
        out->raw = pbBufferRetain(payload);
        return PB_TRUE;
    }
    auto decoder = pb::adopt(pbDecoderCreate(payload));
    pb::Ref<pbIdentifier> identifier;
    pb::Ref<pbString> string;
    pb::Ref<pbStore> store;
    // A column switched off is skipped without reading. Shape 7 reads an identifier, passes over
    // the string, then reads a store. On an early return the Refs release what was already
    // decoded.
    if (row.identifier && !pbDecoderTryDecodeIdentifier(decoder.get(), identifier.ptr())) return PB_FALSE;
    if (row.string && !pbDecoderTryDecodeString(decoder.get(), string.ptr())) return PB_FALSE;
    if (row.store && !pbDecoderTryDecodeStore(decoder.get(), store.ptr())) return PB_FALSE;
    PB_BOOL flags[2] = {PB_FALSE, PB_FALSE};
    if (row.flags &&
        (!pbDecoderTryDecodeBool(decoder.get(), &flags[0]) || !pbDecoderTryDecodeBool(decoder.get(), &flags[1])))
        return PB_FALSE;
    // For shape 3, one byte after the string fails here; shape 10 accepts it.
    if (!row.rest && pbDecoderRemaining(decoder.get()) != 0) return PB_FALSE;
    // Hands the references over to *out; nothing below this point can fail.
    out->identifier = identifier.release();
    out->string = string.release();
    out->store = store.release();
    out->flags[0] = flags[0];
    out->flags[1] = flags[1];
    return PB_TRUE;
}

void ipc___FunctionPayloadClear(ipc___FunctionPayload *values)
{
    PB_ASSERT(values);
    pb::replace(&values->identifier, nullptr);
    pb::replace(&values->string, nullptr);
    pb::replace(&values->store, nullptr);
    pb::replace(&values->raw, nullptr);
    // With the flags reset too, the struct again meets the decoder's demand for an empty one.
    values->flags[0] = values->flags[1] = PB_FALSE;
}

}  // extern "C"
