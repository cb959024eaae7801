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
    Short,  // a number's text of up to Packed::kLongest characters as codes in shortNumber (as Packed's text)
    Held,   // one reference in held: a number's or a string's text, the members (pbDict) or the items (pbVector)
    Tail,   // a decoded string's code points, an object's members (pb___DictPair, name order) or an array's
            // items (pbObj *) right after the value, integer of them, with references to the members and
            // items; held is made from them (a pbString, pbDict or pbVector) the first time it is asked for
    Packed, // a decoded container's elements as Packed: after the value an object's integer names
            // (references), then integer Packed elements, the record of the values reads made, then
            // the code points of their strings or where they are (textShift); a number's or string's
            // value is made when it is read and found again while it lives (a public read) or kept
            // (a borrowed read), the dictionary or vector (held) the first time one is asked for
};

/* An element of a decoded container in 16 bytes instead of a value of its own, so that a container
   costs what its numbers and texts do: a number (its readings, and its text of at most kLongest
   characters as 4-bit codes), a string (its code points, kept after the container's elements) or
   a value the container holds a reference to. */
struct Packed {
    static constexpr int kLongest = 15;
    static constexpr uint64_t kNumber = 0, kString = 4, kValue = 8;
    union {
        PB_INT integer;        // number: when isInt; string, while decoding: where its code points are
        PB_REAL real;          // number: when only isReal
        const PB_CHAR *chars;  // string
        pbObj *value;          // value
    };
    uint64_t text;  // bits 0-1: a number's isInt, isReal; bits 2-3: the kind; from bit 4 on a
                    // number's code per character (15 ending) or a string's length

    uint64_t kind() const { return text & 12; }
    bool isInt() const { return text & 1; }
    bool isReal() const { return text & 2; }
    PB_INT stringLength() const { return (PB_INT)(text >> 4); }
    /* A string whose code points are at offset (decoding) or at chars. */
    void setString(PB_INT offset, PB_INT length)
    {
        integer = offset;
        text = ((uint64_t)length << 4) | kString;
    }
    void setValue(pbObj *held)
    {
        value = held;
        text = kValue;
    }
    /* Packs valid number characters (ASCII bytes or code points) with their readings; false when
       the text is too long. */
    template <class Unit>
    bool pack(const Unit *chs, PB_INT length, PB_BOOL isInt, PB_INT integerReading, PB_BOOL isReal, PB_REAL realReading)
    {
        if (length > kLongest) return false;
        text = codes(chs, length) | (isInt ? 1 : 0) | (isReal ? 2 : 0);
        if (isInt) integer = integerReading;
        else real = realReading;
        return true;
    }
    /* The codes of at most kLongest valid number characters as text holds them, the flags clear. */
    template <class Unit>
    static uint64_t codes(const Unit *chs, PB_INT length)
    {
        uint64_t bits = 0;
        for (PB_INT i = length; i < kLongest; i++) bits = (bits << 4) | 15;
        for (PB_INT i = length - 1; i >= 0; i--) bits = (bits << 4) | codeOf((char)chs[i]);
        return bits << 4;
    }
    /* A number's text into ascii (at least kLongest bytes); its length. */
    PB_INT ascii(char *ascii) const { return asciiOf(text, ascii); }
    static PB_INT asciiOf(uint64_t text, char *ascii)
    {
        static constexpr char kChars[] = "0123456789-.eE+";
        PB_INT n = 0;
        for (uint64_t bits = text >> 4; n < kLongest && (bits & 15) != 15; bits >>= 4) ascii[n++] = kChars[bits & 15];
        return n;
    }

private:
    static uint64_t codeOf(char ch)
    {
        if (ch >= '0' && ch <= '9') return (uint64_t)(ch - '0');
        return ch == '-' ? 10 : ch == '.' ? 11 : ch == 'e' ? 12 : ch == 'E' ? 13 : 14;
    }
};
static_assert(sizeof(Packed) == 16, "a packed element is two words");

}  // namespace pb::json

/* A value is small enough for the allocator's fast bins: the fields of the representations share
   their space. Seven words past the header: a walk makes one for every number and string it reads. */
struct pbJsonValue {
    pbObj obj;
    uint8_t type;            /* PB_JSON_TYPE_... */
    pb::json::Rep rep;
    uint8_t valueIsInt;      /* NUMBER: the text reads wholly as a 64-bit integer, held in integer */
    uint8_t valueIsReal;     /* NUMBER: the text reads wholly as a real, in real unless valueIsInt */
    uint8_t textShift;       /* Packed: the shift of the block its texts are in, 0 when they follow it */
    uint8_t blockShift;      /* made in memory from ValueBlocks: the shift of its block's size, else 0 */
    uint8_t mapped;          /* made by a public read of a packed element and findable by later reads
                                while it lives: never changed in place; where it is found is after it */
    uint8_t packedValues;    /* Packed: some elements are values (neither numbers nor strings) */
    pbLocation *location;
    union {
        PB_INT integer;      /* NUMBER; Tail: the count of elements after the value */
        PB_REAL real;
    };
    union {
        pbObj *held;
        pbString *number;       /* NUMBER */
        pbString *string;       /* STRING */
        pbDict *members;        /* OBJECT: name (pbString) -> value (pbJsonValue) */
        pbVector *items;        /* ARRAY */
        uint64_t shortNumber;   /* Short: the text's codes, as a packed element's text holds them */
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
/* A container of packed elements (an object's names sorted and unique): the references of names
   and value elements are taken over; a string element's integer is where its code points are in
   chars, which are copied after the elements. */
pbJsonValue *pb___JsonValueCreateArrayPacked(pb::json::ValueBlocks *blocks, const pb::json::Packed *items,
                                             PB_INT length, const PB_CHAR *chars, PB_INT charsLength);
pbJsonValue *pb___JsonValueCreateObjectPacked(pb::json::ValueBlocks *blocks, pbString *const *names,
                                              const pb::json::Packed *items, PB_INT length, const PB_CHAR *chars,
                                              PB_INT charsLength);
/* The value of a packed element, a new reference: made from the allocator for a number or a
   string, the held one for a value. */
pbJsonValue *pb___JsonValueCreatePacked(const pb::json::Packed *item);
/* Containers over a dictionary or vector whose reference they take over. */
pbJsonValue *pb___JsonValueCreateObjectUse(pbDict *members);
pbJsonValue *pb___JsonValueCreateArrayUse(pbVector *items);
/* A string value's text without making its pbString: the code points, their count in *length. */
const PB_CHAR *pb___JsonValueStringChars(pbJsonValue *val, PB_INT *length);
/* An object's members in name order or an array's items, borrowed, their count in *length. */
const pb___DictPair *pb___JsonValueObjectPairs(pbJsonValue *val, PB_INT *length);
pbObj *const *pb___JsonValueArrayItems(pbJsonValue *val, PB_INT *length);
/* A packed array's or object's elements (and the object's names in *names unless null), borrowed,
   their count in *length; null for any other array or object. */
const pb::json::Packed *pb___JsonValueArrayPacked(pbJsonValue *val, PB_INT *length);
const pb::json::Packed *pb___JsonValueObjectPacked(pbJsonValue *val, PB_INT *length, pbString *const **names);
/* The number text: the held string, or one made from the short text or the integer. */
pbString *pb___JsonValueNumberText(pbJsonValue *val);
/* The number text as ASCII into ascii (32 bytes), its length; -1 when it is a held string. */
PB_INT pb___JsonValueNumberAscii(pbJsonValue *val, char *ascii);
/* Packs valid number characters or their ASCII bytes with their readings; false when the text is
   too long to pack. */
PB_BOOL pb___JsonValuePackNumberChars(pb::json::Packed *number, const PB_CHAR *chs, PB_INT length);
PB_BOOL pb___JsonValuePackNumberBytes(pb::json::Packed *number, const uint8_t *bytes, PB_INT length);
/* A plain integer or decimal of at most Packed::kLongest characters at the start of available
   characters or bytes, packed with its readings in one pass: its length, or 0 for any other text
   (which the full scanner then reads). */
PB_INT pb___JsonValueScanNumberChars(pb::json::Packed *number, const PB_CHAR *chs, PB_INT available);
PB_INT pb___JsonValueScanNumberBytes(pb::json::Packed *number, const uint8_t *bytes, PB_INT available);

}  // extern "C"

#pragma GCC visibility pop

PB_EXTERN_C_BEGIN

/* Borrowed reads for walking a tree: no reference is taken, and the result is valid while the
   caller holds the value it was read from (and that value is not changed). */
pbString *pb___JsonValuePeekString(pbJsonValue *val);
pbString *pb___JsonValuePeekObjectMemberNameAt(pbJsonValue *val, PB_INT idx);
pbJsonValue *pb___JsonValuePeekObjectMemberValueAt(pbJsonValue *val, PB_INT idx);
pbJsonValue *pb___JsonValuePeekArrayAt(pbJsonValue *val, PB_INT idx);
/* The readings of an array's item or an object's member value when it is a number (each reading
   0 where it has none), without making a value for it: a decoded container of numbers holds none
   until one is asked for. False, and the outputs untouched, for one that is no number. */
PB_BOOL pb___JsonValueArrayNumberAt(pbJsonValue *val, PB_INT idx, PB_BOOL *isInt, PB_INT *integer, PB_BOOL *isReal,
                                    PB_REAL *real);
PB_BOOL pb___JsonValueObjectNumberAt(pbJsonValue *val, PB_INT idx, PB_BOOL *isInt, PB_INT *integer, PB_BOOL *isReal,
                                     PB_REAL *real);
/* The code points of an array's item or an object's member value when it is a string, and their
   count, without making a value or a string for it: a decoded container keeps the texts of its
   strings until one is asked for. False, and the outputs untouched, for one that is no string. */
PB_BOOL pb___JsonValueArrayStringAt(pbJsonValue *val, PB_INT idx, const PB_CHAR **chars, PB_INT *length);
PB_BOOL pb___JsonValueObjectStringAt(pbJsonValue *val, PB_INT idx, const PB_CHAR **chars, PB_INT *length);
/* Whether the public reads of a decoded container's numbers and strings take its lock on the
   calling thread without atomic instructions: the first such read made the lock biased to its
   thread, and no other thread took it since. */
PB_BOOL pb___JsonValueReadsBiased(pbJsonValue *val);

PB_EXTERN_C_END
