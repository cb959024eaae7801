/* Names of the canonical combining classes that have one. */
#include "pb/base/pb_string_format.h"
#include "pb/pb_private.h"
#include "pb/unicode/pb_unicode_name_dict.h"
#include "pb/unicode/pb_unicode_properties.h"

namespace {

using namespace pb::unicode;

// Turns combining class values into descriptions and symbol names. Two constant tables are loaded
// at start-up into dictionaries keyed by value, and the public functions look values up there
// until shutdown releases them. Values without an entry are legal input: the description function
// makes up a text for them, while the symbol function returns null.
constexpr NameEntry kDescriptions[] = {
    {0, "Spacing, split, enclosing, reordrant, and Tibetan subjoined"},
    {1, "Overlays and interior"},
    {7, "Nuktas"},
    {8, "Hiragana/Katakana voicing marks"},
    {9, "Viramas"},
    {10, "Start of fixed position classes"},
    {199, "End of fixed position classes"},
    {200, "Below left attached"},
    {202, "Below attached"},
    {204, "Below right attached"},
    {208, "Left attached (reordrant around single base character)"},
    {210, "Right attached"},
    {212, "Above left attached"},
    {214, "Above attached"},
    {216, "Above right attached"},
    {218, "Below left"},
    {220, "Below"},
    {222, "Below right"},
    {224, "Left (reordrant around single base character)"},
    {226, "Right"},
    {228, "Above left"},
    {230, "Above"},
    {232, "Above right"},
    {233, "Double below"},
    {234, "Double above"},
    {240, "Below (iota subscript)"},
};

// Must have as many entries as kDescriptions and should name the same values, since one count
// serves both tables.
constexpr NameEntry kSymNames[] = {
    {0, "PB_UNICODE_CCCV_SPACING"},
    {1, "PB_UNICODE_CCCV_OVERLAYS"},
    {7, "PB_UNICODE_CCCV_NUKTAS"},
    {8, "PB_UNICODE_CCCV_HIRAGANA"},
    {9, "PB_UNICODE_CCCV_VIRAMAS"},
    {10, "PB_UNICODE_CCCV_FIXED_POS_START"},
    {199, "PB_UNICODE_CCCV_FIXED_POS_END"},
    {200, "PB_UNICODE_CCCV_BELOW_LEFT_ATTACHED"},
    {202, "PB_UNICODE_CCCV_BELOW_ATTACHED"},
    {204, "PB_UNICODE_CCCV_BELOW_RIGHT_ATTACHED"},
    {208, "PB_UNICODE_CCCV_LEFT_ATTACHED"},
    {210, "PB_UNICODE_CCCV_RIGHT_ATTACHED"},
    {212, "PB_UNICODE_CCCV_ABOVE_LEFT_ATTACHED"},
    {214, "PB_UNICODE_CCCV_ABOVE_ATTACHED"},
    {216, "PB_UNICODE_CCCV_ABOVE_RIGHT_ATTACHED"},
    {218, "PB_UNICODE_CCCV_BELOW_LEFT"},
    {220, "PB_UNICODE_CCCV_BELOW"},
    {222, "PB_UNICODE_CCCV_BELOW_RIGHT"},
    {224, "PB_UNICODE_CCCV_LEFT"},
    {226, "PB_UNICODE_CCCV_RIGHT"},
    {228, "PB_UNICODE_CCCV_ABOVE_LEFT"},
    {230, "PB_UNICODE_CCCV_ABOVE"},
    {232, "PB_UNICODE_CCCV_ABOVE_RIGHT"},
    {233, "PB_UNICODE_CCCV_DOUBLE_BELOW"},
    {234, "PB_UNICODE_CCCV_DOUBLE_ABOVE"},
    {240, "PB_UNICODE_CCCV_BELOW_IOTA"},
};

// Taken from kDescriptions but also passed with kSymNames: a shorter symbol table would be read
// past its end, and extra entries in a longer one would be ignored.
constexpr PB_INT kNamed = sizeof kDescriptions / sizeof kDescriptions[0];
// Null until start-up fills them; the lookups below depend on that.
pbDict *descriptionByValue, *symNameByValue;

}  // namespace

extern "C" {

void pb___UnicodeCccvStartup(void)
{
    descriptionByValue = namesByValue(kDescriptions, kNamed);
    symNameByValue = namesByValue(kSymNames, kNamed);
}

void pb___UnicodeCccvShutdown(void)
{
    releaseDict(&descriptionByValue);
    releaseDict(&symNameByValue);
}

// Gives a text for every value in range: 220 yields "Below", while 30 has no entry and yields
// "Canonical Combining Class Value 30".
pbString *pbUnicodeCccvDescription(PB_INT cccv)
{
    PB_ASSERT(PB_UNICODE_CCCV_OK( cccv ));
    if (pbString *pbs = nameOf(descriptionByValue, cccv)) return pbs;
    return pbStringCreateFromFormatCstr("Canonical Combining Class Value %i", -1, cccv);
}

// Callers must handle null, as for 30, which passes the range check but has no symbol.
pbString *pbUnicodeCccvSymName(PB_INT cccv)
{
    PB_ASSERT(PB_UNICODE_CCCV_OK( cccv ));
    return nameOf(symNameByValue, cccv);
}

}  // extern "C"
