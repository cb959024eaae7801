/* User input with a default scheme on any text: never aborts, and a result is one whole IRI. */
#include "iri/iri_convert.h"
#include "iri/iri_gens.h"
#include "iri_fuzz_support.h"

namespace iri_convert_from_user_input_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    irifuzz::begin(data, size);
    auto ui = irifuzz::string(data, size);
    auto uri = pb::adopt(iriTryConvertFromUserInputWithSchemeCstr(ui.get(), "web", -1));
    if (!uri) return 0;
    PBFUZZ_CHECK(iriGensValidatePart(IRI_GENS_PART_IRI, uri.get()));
    PBFUZZ_CHECK(iriGensHasScheme(uri.get()));
    return 0;
}

}  // namespace iri_convert_from_user_input_fuzz
