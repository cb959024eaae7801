/* Resolution of any reference against any base (the input split at its first newline): never
   aborts, and a target that is not empty is one whole IRI. */
#include <string.h>

#include "iri/iri_gens.h"
#include "iri/iri_ref.h"
#include "iri_fuzz_support.h"

namespace iri_ref_resolve_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    irifuzz::begin(data, size);
    const uint8_t *newline = static_cast<const uint8_t *>(memchr(data, '\n', size));
    const size_t baseSize = newline ? (size_t)(newline - data) : size;
    auto base = irifuzz::string(data, baseSize);
    auto ref = newline ? irifuzz::string(newline + 1, size - baseSize - 1) : pb::adopt(pbStringCreate());
    auto target = pb::adopt(iriRefResolve(base.get(), ref.get()));
    PBFUZZ_CHECK(target);
    if (pbStringLength(target.get()) == 0) return 0;
    PBFUZZ_CHECK(iriGensValidatePart(IRI_GENS_PART_IRI, target.get()));
    return 0;
}

}  // namespace iri_ref_resolve_fuzz
