/* The payload shapes of IPC functions and their one decoder: a shape names the values a payload
   holds, in order, and nothing may follow them. Rows of a function table (server/ipc_function_rows)
   decode with it before their handler runs; code that must decode later (a fuzz target, a probe
   built from a request) calls it directly. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* The values in the order they follow one another (identifier, string, store, then two Bools);
   encoded as the pbEncoder writes them. */
#define IPC___FUNCTION_PAYLOAD_RAW ((PB_INT)0)                /* not read here: the handler reads it */
#define IPC___FUNCTION_PAYLOAD_NONE ((PB_INT)1)               /* empty */
#define IPC___FUNCTION_PAYLOAD_STORE ((PB_INT)2)              /* one Store */
#define IPC___FUNCTION_PAYLOAD_STRING ((PB_INT)3)             /* one String */
#define IPC___FUNCTION_PAYLOAD_STRING_STORE ((PB_INT)4)       /* a String, then a Store */
#define IPC___FUNCTION_PAYLOAD_IDENTIFIER ((PB_INT)5)         /* one Identifier */
#define IPC___FUNCTION_PAYLOAD_IDENTIFIER_STRING ((PB_INT)6)  /* an Identifier, then a String */
#define IPC___FUNCTION_PAYLOAD_IDENTIFIER_STORE ((PB_INT)7)   /* an Identifier, then a Store */
#define IPC___FUNCTION_PAYLOAD_STRING_FLAGS ((PB_INT)8)       /* a String, then two Bools */
#define IPC___FUNCTION_PAYLOAD_STRING_STORE_FLAGS ((PB_INT)9) /* a String, a Store, then two Bools */
/* The one exception to "nothing may follow": a function whose users may append values. */
#define IPC___FUNCTION_PAYLOAD_STRING_STORE_FLAGS_THEN_ANY ((PB_INT)10) /* as above; what follows is ignored */
#define IPC___FUNCTION_PAYLOAD_COUNT ((PB_INT)11)
#define IPC___FUNCTION_PAYLOAD_OK(shape) ((shape) >= 0 && (shape) < IPC___FUNCTION_PAYLOAD_COUNT)

/* The decoded values: a field is set when the shape holds it, null otherwise; raw is the whole
   payload for IPC___FUNCTION_PAYLOAD_RAW only. */
typedef struct ipc___FunctionPayload {
    pbIdentifier *identifier;
    pbString *string;
    pbStore *store;
    PB_BOOL flags[2]; /* the two Bools of the _FLAGS shapes, false otherwise */
    pbBuffer *raw;
} ipc___FunctionPayload;

/* Fills *out (all null and false before) and returns true, or leaves it so and returns false
   when the payload is not exactly the shape: a value missing or malformed, or any byte after the
   last. */
PB_BOOL ipc___FunctionPayloadTryDecode(PB_INT shape, pbBuffer *payload, ipc___FunctionPayload *out);
/* Releases what *out holds, nulls it and clears the flags. */
void ipc___FunctionPayloadClear(ipc___FunctionPayload *payload);

PB_EXTERN_C_END
