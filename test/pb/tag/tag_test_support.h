/* Helpers shared by the tag tests: tag sets from and to short texts. */
#pragma once

#include <string>

#include "pb/base/store_test_support.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"
#include "pb/tag/pb_tag_definition_set.h"
#include "pb/tag/pb_tag_match.h"
#include "pb/tag/pb_tag_rewrite.h"

namespace pbtest {

using TagSet = pb::Ref<pbTagSet>;

/* The set of the valid tags of a blank-separated text. */
inline TagSet tags(const std::string &text) { return pb::adopt(pbTagSetDecode(str(text).get())); }

inline std::string encoded(pbTagSet *ts) { return utf8(pb::adopt(pbTagSetEncode(ts)).get()); }

/* The tag objects live while a test runs must be gone at its end. */
class TagObjectsTest : public LiveObjectsTest {
protected:
    TagObjectsTest()
        : LiveObjectsTest({pbTagSetSort(), pbTagDefinitionSort(), pbTagDefinitionSetSort(), pbTagMatchSort(),
                           pbTagRewriteOperationSort(), pbTagRewriteSort(), pbStoreSort(), pbDictSort(),
                           pbVectorSort()})
    {
    }
};

}  // namespace pbtest
