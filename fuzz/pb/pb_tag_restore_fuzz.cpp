/* Tag restore functions over stores decoded in any encoding: any store (and each nested store down
   to a few levels) restores without aborting, every restored object holds only valid tags, and its
   own store restores to an equal object. Every text value also goes through the tag set text form, whose
   encoding must survive a second decode unchanged. */
#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/tag/pb_tag_definition_set.h"
#include "pb/tag/pb_tag_match.h"
#include "pb/tag/pb_tag_rewrite.h"
#include "pb_fuzz_support.h"

namespace pb_tag_restore_fuzz {

namespace {

void checkTags(pbTagSet *ts)
{
    for (PB_INT i = 0; i < pbTagSetTagsLength(ts); i++) PBFUZZ_CHECK(pbTagOk(pb::adopt(pbTagSetTagAt(ts, i)).get()));
}

void checkText(pbString *text)
{
    auto ts = pb::adopt(pbTagSetDecode(text));
    checkTags(ts.get());
    auto encoded = pb::adopt(pbTagSetEncode(ts.get()));
    auto again = pb::adopt(pbTagSetDecode(encoded.get()));
    PBFUZZ_CHECK(pbTagSetEquals(ts.get(), again.get()));
    PBFUZZ_CHECK(pbStringEquals(pb::adopt(pbTagSetEncode(again.get())).get(), encoded.get()));
}

void restoreAll(pbStore *store)
{
    if (auto def = pb::adopt(pbTagDefinitionTryRestore(store))) {
        PBFUZZ_CHECK(pbTagOk(pb::adopt(pbTagDefinitionTag(def.get())).get()));
        auto again = pb::adopt(pbTagDefinitionTryRestore(pb::adopt(pbTagDefinitionStore(def.get())).get()));
        PBFUZZ_CHECK(again && pbTagDefinitionEquals(def.get(), again.get()));
    }
    auto set = pb::adopt(pbTagDefinitionSetRestore(store));
    auto setAgain = pb::adopt(pbTagDefinitionSetRestore(pb::adopt(pbTagDefinitionSetStore(set.get())).get()));
    PBFUZZ_CHECK(pbTagDefinitionSetEquals(set.get(), setAgain.get()));

    auto match = pb::adopt(pbTagMatchRestore(store));
    PBFUZZ_CHECK(PB_TAG_MATCH_TYPE_OK( pbTagMatchType(match.get()) ));
    checkTags(pbTagMatchTagSet(match.get()));
    auto matchAgain = pb::adopt(pbTagMatchRestore(pb::adopt(pbTagMatchStore(match.get())).get()));
    PBFUZZ_CHECK(pbTagMatchEquals(match.get(), matchAgain.get()));

    if (auto op = pb::adopt(pbTagRewriteOperationTryRestore(store))) {
        PBFUZZ_CHECK(PB_TAG_REWRITE_OPERATION_TYPE_OK( pbTagRewriteOperationType(op.get()) ));
        auto again = pb::adopt(pbTagRewriteOperationTryRestore(pb::adopt(pbTagRewriteOperationStore(op.get())).get()));
        PBFUZZ_CHECK(again && pbTagRewriteOperationEquals(op.get(), again.get()));
    }
    auto rw = pb::adopt(pbTagRewriteRestore(store));
    auto rwAgain = pb::adopt(pbTagRewriteRestore(pb::adopt(pbTagRewriteStore(rw.get())).get()));
    PBFUZZ_CHECK(pbTagRewriteEquals(rw.get(), rwAgain.get()));
    auto empty = pb::adopt(pbTagSetCreate());
    checkTags(pb::adopt(pbTagRewriteApply(rw.get(), empty.get())).get());
}

/* The store and its nested stores down to depth levels; the values' texts as tag set texts. */
void visit(pbStore *store, int depth)
{
    restoreAll(store);
    for (PB_INT i = 0; i < pbStoreLength(store); i++) {
        if (auto value = pb::adopt(pbStoreValueAt(store, i))) {
            checkText(value.get());
        } else if (depth > 0) {
            visit(pb::adopt(pbStoreStoreAt(store, i)).get(), depth - 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime();
    pbfuzz::setInput(data, size);
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto result = pb::adopt(pbStoreDecode(buffer.get(), nullptr));
    auto store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    if (store) visit(store.get(), 3);
    return 0;
}

}  // namespace pb_tag_restore_fuzz
