/* The name tables of the Unicode enumerations: strings made once at start-up, read by value, and
   sorted indexes from a name (exact or case-folded) back to its value. */
#pragma once

#include "pb/base/pb_string.h"

namespace pb::unicode {

struct NameEntry {
    PB_INT value;
    const char *text;
};

class NameTable {
public:
    /* values run 0 .. valueCount - 1; entries may leave values out. */
    void build(const NameEntry *entries, PB_INT count, PB_INT valueCount, bool indexed, bool folded);
    void release();

    /* A new reference to the name of value, or null without one. */
    pbString *at(PB_INT value) const;
    /* The value of an exact name, or -1. */
    PB_INT find(pbString *pbs) const;
    /* The value of a name in any case, or -1. */
    PB_INT findCaseFold(pbString *pbs) const;

private:
    struct Key {
        pbString *text;
        PB_INT value;
    };
    static PB_INT search(const Key *keys, PB_INT count, pbString *pbs);

    pbString **byValue_ = nullptr;
    PB_INT valueCount_ = 0;
    Key *sorted_ = nullptr;
    Key *folded_ = nullptr;
    PB_INT count_ = 0;
};

}  // namespace pb::unicode
