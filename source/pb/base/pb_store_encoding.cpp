/* Store encodings: the enumeration built at start-up. */
#include "pb/base/pb_store_encoding.h"

#include "pb/base/pb_enum.h"
#include "pb/base/pb_string.h"
#include "pb/pb_private.h"

namespace {

// Names the store encodings and maps between the forms with and without a file header. The table
// gives the enumeration its names, and both functions rely on the headerless codes 4 to 7 standing
// in the same order as 0 to 3.
constexpr pb::NamedValue kEncodings[] = {
    PB_NAMED(PB_STORE_ENCODING_STANDARD),
    PB_NAMED(PB_STORE_ENCODING_JSON),
    PB_NAMED(PB_STORE_ENCODING_LEGACY_TEXT),
    PB_NAMED(PB_STORE_ENCODING_LEGACY_BINARY),
    PB_NAMED(PB_STORE_ENCODING_HEADERLESS_STANDARD),
    PB_NAMED(PB_STORE_ENCODING_HEADERLESS_JSON),
    PB_NAMED(PB_STORE_ENCODING_HEADERLESS_LEGACY_TEXT),
    PB_NAMED(PB_STORE_ENCODING_HEADERLESS_LEGACY_BINARY),
};

}  // namespace

PB_ENUM_DEFINE(pbStoreEncoding, pb___StoreEncoding, kEncodings, PB_STORE_ENCODING_OK, encoding);

extern "C" {

PB_BOOL pbStoreEncodingIsHeaderless(PB_INT encoding)
{
    PB_ASSERT(PB_STORE_ENCODING_OK( encoding ));
    return encoding >= PB_STORE_ENCODING_HEADERLESS_STANDARD;
}

PB_INT pbStoreEncodingToHeaderless(PB_INT encoding)
{
    PB_ASSERT(PB_STORE_ENCODING_OK( encoding ));
    // JSON, 1, becomes 5; a code that is already headerless, such as 5, stays as it is.
    return encoding < PB_STORE_ENCODING_HEADERLESS_STANDARD ? encoding + 4 : encoding;
}

}  // extern "C"
