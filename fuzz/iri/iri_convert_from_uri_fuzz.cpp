/* URI to IRI on any text: never aborts, and the result is one whole IRI that converts back to
   a URI. */
#include "iri/iri_convert.h"
#include "iri/iri_gens.h"
#include "iri_fuzz_support.h"

namespace iri_convert_from_uri_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    irifuzz::begin(data, size);
    auto uri = irifuzz::string(data, size);
    auto iri = pb::adopt(iriTryConvertFromUri(uri.get()));
    PBFUZZ_CHECK((bool)iri == iriGensHasIri(uri.get()));
    if (!iri) return 0;
    PBFUZZ_CHECK(iriGensValidatePart(IRI_GENS_PART_IRI, iri.get()));
    auto back = pb::adopt(iriTryConvertToUri(iri.get()));
    PBFUZZ_CHECK(back && iriGensValidatePart(IRI_GENS_PART_IRI, back.get()));
    return 0;
}

}  // namespace iri_convert_from_uri_fuzz
