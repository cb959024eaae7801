/* The name tables of the Unicode enumerations. */
#include "pb/unicode/pb_unicode_name_table.h"

#include <algorithm>

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_mem.h"

namespace pb::unicode {

// Keeps one array of strings indexed by value and, on request, two arrays of keys sorted by text
// for binary search. The build fills the value array first, since both indexes take their strings
// from it. The find methods assert that their index was requested, and release drops the
// references of all three arrays.
void NameTable::build(const NameEntry *entries, PB_INT count, PB_INT valueCount, bool indexed, bool folded)
{
    PB_ASSERT(count > 0 && valueCount > 0);
    valueCount_ = valueCount;
    count_ = count;
    byValue_ = (pbString **)pbMemAllocN(valueCount, sizeof(pbString *));
    // Null marks a value without an entry; at() and release() both test for it.
    for (PB_INT i = 0; i < valueCount; i++) byValue_[i] = nullptr;
    for (PB_INT i = 0; i < count; i++) {
        PB_ASSERT(entries[i].value >= 0 && entries[i].value < valueCount);
        pbString *pbs = pbStringCreateFromCstr(entries[i].text, -1);
        PB_ASSERT(pbs);
        byValue_[entries[i].value] = pbs;
    }

    // This order must match the comparison in search(), or the binary search would miss names that
    // are present.
    auto less = [](const Key &a, const Key &b) { return pbStringCompare(a.text, b.text) < 0; };
    if (indexed) {
        sorted_ = (Key *)pbMemAllocN(count, sizeof(Key));
        for (PB_INT i = 0; i < count; i++) sorted_[i] = {pbStringRetain(byValue_[entries[i].value]), entries[i].value};
        std::sort(sorted_, sorted_ + count, less);
    }
    if (folded) {
        folded_ = (Key *)pbMemAllocN(count, sizeof(Key));
        for (PB_INT i = 0; i < count; i++) {
            // Folding works on a separate reference, so the slot in byValue_ keeps pointing to the
            // unfolded name.
            pbString *pbs = pbStringRetain(byValue_[entries[i].value]);
            pbStringToCaseFold(&pbs);
            PB_ASSERT(pbs);
            folded_[i] = {pbs, entries[i].value};
        }
        std::sort(folded_, folded_ + count, less);
    }
}

void NameTable::release()
{
    // The indexes hold count_ keys with a reference each, while byValue_ has valueCount_ slots,
    // hence two loops.
    for (PB_INT i = 0; i < count_; i++) {
        if (sorted_) pbStringRelease(sorted_[i].text);
        if (folded_) pbStringRelease(folded_[i].text);
    }
    for (PB_INT i = 0; i < valueCount_; i++)
        if (byValue_[i]) pbStringRelease(byValue_[i]);
    pbMemFree(sorted_);
    pbMemFree(folded_);
    pbMemFree(byValue_);
    *this = NameTable();
}

pbString *NameTable::at(PB_INT value) const
{
    PB_ASSERT(value >= 0 && value < valueCount_);
    pbString *pbs = byValue_[value];
    return pbs ? pbStringRetain(pbs) : nullptr;
}

PB_INT NameTable::search(const Key *keys, PB_INT count, pbString *pbs)
{
    const Key *end = keys + count;
    const Key *found = std::lower_bound(keys, end, pbs, [](const Key &k, pbString *s) {
        return pbStringCompare(k.text, s) < 0;
    });
    // The lower bound may be the end or the next larger name: among A and C, a search for B lands
    // on C, and the equality test turns that into -1.
    return found != end && pbStringEquals(found->text, pbs) ? found->value : -1;
}

PB_INT NameTable::find(pbString *pbs) const
{
    PB_ASSERT(pbs);
    PB_ASSERT(sorted_);
    return search(sorted_, count_, pbs);
}

PB_INT NameTable::findCaseFold(pbString *pbs) const
{
    PB_ASSERT(pbs);
    PB_ASSERT(folded_);
    auto key = pb::retain(pbs);
    pbStringToCaseFold(key.ptr());
    return search(folded_, count_, key);
}

}  // namespace pb::unicode
