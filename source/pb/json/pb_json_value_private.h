/* The layout of JSON values and the calls the decoder, the encoder and the store conversion make on
   them. Inside the library only: the API sees pbJsonValue as an opaque object. */
#pragma once

#include <stdint.h>

#include "pb/base/pb_dict.h"
#include "pb/json/pb_json_value.h"
#include "pb/json/pb_json_value_blocks.h"

namespace pb::json {

/* What a value holds besides its type, readings and location, and so what free and clear release.
   The type says which of the fields a representation uses. */
enum class Rep : uint8_t {
    Bare,   // nothing: null, false, true, or a number whose text is the decimal of its integer
    Short,  // a number's text of up to 16 ASCII characters in shortNumber, shortLength of them
    Held,   // one reference in held: a number's or a string's text, the members (pbDict) or the items (pbVector)
    Tail,   // a decoded string's code points, an object's members (pb___DictPair, name order) or an array's
            // items (pbObj *) right after the value, integer of them, with references to the members and
            // items; held is made from them (a pbString, pbDict or pbVector) the first time it is asked for
};

}  // namespace pb::json

/* A value is small enough for the allocator's fast bins: the fields of the representations share
   their space. */
struct pbJsonValue {
    pbObj obj;
    uint8_t type;            /* PB_JSON_TYPE_... */
    pb::json::Rep rep;
    uint8_t valueIsInt;      /* NUMBER: the text reads wholly as a 64-bit integer, held in integer */
    uint8_t valueIsReal;     /* NUMBER: the text reads wholly as a real, in real unless valueIsInt */
    uint8_t shortLength;     /* Short: the characters in shortNumber */
    uint8_t blockShift;      /* made in memory from ValueBlocks: the shift of its block's size, else 0 */
    pbLocation *location;
    union {
        PB_INT integer;      /* NUMBER; Tail: the count of elements after the value */
        PB_REAL real;
    };
    union {
        union {
            pbObj *held;
            pbString *number;   /* NUMBER */
            pbString *string;   /* STRING */
            pbDict *members;    /* OBJECT: name (pbString) -> value (pbJsonValue) */
            pbVector *items;    /* ARRAY */
        };
        char shortNumber[16];
    };
};

// Internal to the library: direct calls, no symbol-table indirection.
#pragma GCC visibility push(hidden)

extern "C" {

/* Made in memory from blocks when it is not null: a number from valid number characters or their
   ASCII bytes; a string value holding a copy of chs (valid code points), its pbString made when
   asked for; an object over members (names sorted and unique, values JSON values) or an array over
   items, whose references it takes over, kept after the value. */
pbJsonValue *pb___JsonValueCreateNumberChars(pb::json::ValueBlocks *blocks, const PB_CHAR *chs, PB_INT length);
pbJsonValue *pb___JsonValueCreateNumberBytes(pb::json::ValueBlocks *blocks, const uint8_t *bytes, PB_INT length);
pbJsonValue *pb___JsonValueCreateStringChars(pb::json::ValueBlocks *blocks, const PB_CHAR *chs, PB_INT length);
pbJsonValue *pb___JsonValueCreateObjectPairs(pb::json::ValueBlocks *blocks, const pb___DictPair *pairs, PB_INT length);
pbJsonValue *pb___JsonValueCreateArrayItems(pb::json::ValueBlocks *blocks, pbObj *const *items, PB_INT length);
/* Containers over a dictionary or vector whose reference they take over. */
pbJsonValue *pb___JsonValueCreateObjectUse(pbDict *members);
pbJsonValue *pb___JsonValueCreateArrayUse(pbVector *items);
/* A string value's text without making its pbString: the code points, their count in *length. */
const PB_CHAR *pb___JsonValueStringChars(pbJsonValue *val, PB_INT *length);
/* An object's members in name order or an array's items, borrowed, their count in *length. */
const pb___DictPair *pb___JsonValueObjectPairs(pbJsonValue *val, PB_INT *length);
pbObj *const *pb___JsonValueArrayItems(pbJsonValue *val, PB_INT *length);
/* The number text: the held string, or one made from the short text or the integer. */
pbString *pb___JsonValueNumberText(pbJsonValue *val);
/* The number text as ASCII into ascii (32 bytes), its length; -1 when it is a held string. */
PB_INT pb___JsonValueNumberAscii(pbJsonValue *val, char *ascii);
/* The integer and real readings of valid number characters. */
void pb___JsonValueNumberReadings(const PB_CHAR *chs, PB_INT length, PB_BOOL *isInt, PB_INT *integer,
                                  PB_BOOL *isReal, PB_REAL *real);

}  // extern "C"

#pragma GCC visibility pop
