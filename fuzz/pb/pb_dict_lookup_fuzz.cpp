/* Dictionary lookup: keys made and removed as the input says (strings of code points from across
   the UTF-8 lengths, long keys sharing their first bytes, keys that differ only by U+0000s after
   them, integers among them), then every lookup must find what a linear search with the object
   compare finds, and the pairs stay in order. */
#include <vector>

#include "fuzz_support.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"

namespace pb_dict_lookup_fuzz {

namespace {

using Obj = pb::Ref<pbObj>;

unsigned take(const uint8_t *&data, size_t &size)
{
    if (!size) return 0;
    size--;
    return *data++;
}

const PB_CHAR ALPHABET[16] = {'a', 'b', 'k', '0', '1', 0, 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF, 'z'};

Obj stringKey(const std::vector<PB_CHAR> &chars)
{
    return pb::adopt(pbStringObj(pbStringCreateFromWcstr(chars.data(), (PB_INT)chars.size())));
}

PB_INT linearIndex(pbDict *d, pbObj *probe)
{
    for (PB_INT i = 0; i < pbDictLength(d); i++)
        if (pbObjCompare(d->items[i].key, probe) == 0) return i;
    return -1;
}

void check(pbDict *d, const std::vector<Obj> &probes)
{
    for (PB_INT i = 1; i < pbDictLength(d); i++) PBFUZZ_CHECK(pbObjCompare(d->items[i - 1].key, d->items[i].key) < 0);
    for (const Obj &probe : probes) {
        const PB_INT at = pbDictIndexOfObjKey(d, probe.get());
        PBFUZZ_CHECK(at == linearIndex(d, probe.get()));
        PBFUZZ_CHECK(pbDictHasObjKey(d, probe.get()) == (at >= 0));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime();
    pbfuzz::setInput(data, size);
    auto d = pb::adopt(pbDictCreate());
    pb::Ref<pbDict> older;  // a shared state the next change has to copy
    std::vector<Obj> probes;
    unsigned serial = 0;
    while (size) {
        const unsigned op = take(data, size) % 11;
        if (op <= 3 || op == 5) {  // set or delete a string key
            std::vector<PB_CHAR> chars(take(data, size) % 12);
            for (PB_CHAR &c : chars) c = ALPHABET[take(data, size) % 16];
            Obj key = stringKey(chars);
            if (op == 5) pbDictDelObjKey(d.ptr(), key.get());
            else pbDictSetObjKey(d.ptr(), key.get(), key.get());
            probes.push_back(stringKey(chars));  // equal, not the same object
        } else if (op == 4) {
            const PB_INT value = (PB_INT)take(data, size) - 128;
            Obj key = pb::adopt(pbBoxedIntObj(pbBoxedIntCreate(value)));
            pbDictSetObjKey(d.ptr(), key.get(), key.get());
            probes.push_back(key);
            probes.push_back(pb::adopt(pbBoxedIntObj(pbBoxedIntCreate(value))));  // equal, not the same object
        } else if (op == 6) {
            older = d;
        } else if (op == 7) {
            if (pbDictLength(d.get())) pbDictDelAt(d.ptr(), (PB_INT)take(data, size) % pbDictLength(d.get()));
        } else if (op == 8) {  // a batch of long keys that share their first eight bytes and more
            const unsigned count = take(data, size) % 64;
            for (unsigned i = 0; i < count; i++, serial++) {
                std::vector<PB_CHAR> chars = {'s', 'h', 'a', 'r', 'e', 'd', '/', 0xE9};
                for (unsigned v = serial * 7919 % 1000; v; v /= 10) chars.push_back('0' + v % 10);
                Obj key = stringKey(chars);
                pbDictSetObjKey(d.ptr(), key.get(), key.get());
                if (i % 4 == 0) probes.push_back(stringKey(chars));
            }
        } else if (op == 10) {  // a key and its twins with U+0000s after it, each set or only looked up
            std::vector<PB_CHAR> chars(take(data, size) % 10);
            for (PB_CHAR &c : chars) c = ALPHABET[take(data, size) % 16];
            for (unsigned twins = take(data, size), i = 0; i < 6; i++, twins >>= 1) {
                if (twins & 1) pbDictSetObjKey(d.ptr(), stringKey(chars).get(), stringKey(chars).get());
                probes.push_back(stringKey(chars));
                chars.push_back(0);
            }
        } else {  // the same pairs made at once, from keys in descending order
            auto keys = pb::adopt(pbDictKeysVector(d.get()));
            auto reversed = pb::adopt(pbVectorCreate());
            for (PB_INT i = pbVectorLength(keys.get()); i-- > 0;)
                pbVectorAppendObj(reversed.ptr(), pbVectorBacking(keys.get())[i]);
            d = pb::adopt(pbDictCreateWithKeysAndValues(reversed.get(), reversed.get()));
        }
    }
    check(d.get(), probes);
    if (older) check(older.get(), probes);
    return 0;
}

}  // namespace pb_dict_lookup_fuzz
