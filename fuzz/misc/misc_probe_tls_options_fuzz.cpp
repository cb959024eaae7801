/* TLS probe options read from outside: the input as store text and as a request payload (one
   binary store, nothing after it). Options stored, restored and stored again must give the same
   store, with and without the defaults and the private key; no input may abort. */
#include "fuzz_support.h"
#include "misc/probe_tls/misc_probe_tls_options.h"
#include "misc/probe_tls/misc_probe_tls_private.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_decode_standard_internal.h"
#include "pb/runtime/pb_ref.h"

namespace misc_probe_tls_options_fuzz {

namespace {

using Options = pb::Ref<struct miscProbeTlsOptions>;

void roundTrip(struct miscProbeTlsOptions *options)
{
    for (PB_BOOL full : {PB_FALSE, PB_TRUE}) {
        for (PB_BOOL includePrivate : {PB_FALSE, PB_TRUE}) {
            auto store = pb::adopt(miscProbeTlsOptionsStore(options, full, includePrivate));
            Options back = pb::adopt(miscProbeTlsOptionsRestore(store.get()));
            auto again = pb::adopt(miscProbeTlsOptionsStore(back.get(), full, includePrivate));
            PBFUZZ_CHECK(pbStoreEquals(store.get(), again.get()));
            PBFUZZ_CHECK(miscProbeTlsOptionsRemotePort(back.get()) == miscProbeTlsOptionsRemotePort(options));
            PBFUZZ_CHECK(miscProbeTlsOptionsHasRemoteHost(back.get()) == miscProbeTlsOptionsHasRemoteHost(options));
            PBFUZZ_CHECK(miscProbeTlsOptionsHasRemoteInAddress(back.get()) ==
                         miscProbeTlsOptionsHasRemoteInAddress(options));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("misc");
    pbfuzz::setInput(data, size);

    auto result = pb::adopt(pb___StoreDecodeStandardBytes(data, (PB_INT)size, nullptr));
    if (auto store = pb::adopt(pbStoreDecodeResultStore(result.get()))) {
        Options options = pb::adopt(miscProbeTlsOptionsRestore(store.get()));
        roundTrip(options.get());
    }

    auto payload = pb::adopt(pbBufferCreate());
    pbBufferAppendBytes(payload.ptr(), data, (PB_INT)size);
    if (Options options = pb::adopt(misc___ProbeTlsOptionsTryDecodePayload(payload.get()))) roundTrip(options.get());
    return 0;
}

}  // namespace misc_probe_tls_options_fuzz
