/* Names of the general categories. */
#include "pb/pb_private.h"
#include "pb/unicode/pb_unicode_name_dict.h"
#include "pb/unicode/pb_unicode_properties.h"

namespace {

using namespace pb::unicode;

// Translates general categories to abbreviations, descriptions and symbol names, and abbreviations
// back to categories. Three constant tables with one entry per category are loaded at start-up
// into five dictionaries, which the public functions read and shutdown releases. Lookups by value
// assert both the range and the presence of an entry, so they do not return null. Lookups by
// abbreviation come in an exact and a case-folding form, each with its own dictionary.
constexpr NameEntry kAbbreviations[] = {
    {0, "Cn"},  {1, "Lu"},  {2, "Ll"},  {3, "Lt"},  {4, "Lm"},  {5, "Lo"},  {6, "Mn"},  {7, "Mc"},
    {8, "Me"},  {9, "Nd"},  {10, "Nl"}, {11, "No"}, {12, "Pc"}, {13, "Pd"}, {14, "Ps"}, {15, "Pe"},
    {16, "Pi"}, {17, "Pf"}, {18, "Po"}, {19, "Sm"}, {20, "Sc"}, {21, "Sk"}, {22, "So"}, {23, "Zs"},
    {24, "Zl"}, {25, "Zp"}, {26, "Cc"}, {27, "Cf"}, {28, "Cs"}, {29, "Co"},
};

// Each number must mean the same category here as in the other two tables and in the header's
// symbols, because the tables are joined by value alone.
constexpr NameEntry kGencDescriptions[] = {
    {0, "Other, Not Assigned"},      {1, "Letter, Uppercase"},       {2, "Letter, Lowercase"},
    {3, "Letter, Titlecase"},        {4, "Letter, Modifier"},        {5, "Letter, Other"},
    {6, "Mark, Nonspacing"},         {7, "Mark, Spacing Combining"}, {8, "Mark, Enclosing"},
    {9, "Number, Decimal Digit"},    {10, "Number, Letter"},         {11, "Number, Other"},
    {12, "Punctuation, Connector"},  {13, "Punctuation, Dash"},      {14, "Punctuation, Open"},
    {15, "Punctuation, Close"},      {16, "Punctuation, Initial"},   {17, "Punctuation, Final"},
    {18, "Punctuation, Other"},      {19, "Symbol, Math"},           {20, "Symbol, Currency"},
    {21, "Symbol, Modifier"},        {22, "Symbol, Other"},          {23, "Separator, Space"},
    {24, "Separator, Line"},         {25, "Separator, Paragraph"},   {26, "Other, Control"},
    {27, "Other, Format"},           {28, "Other, Surrogate"},       {29, "Other, Private Use"},
};

// Spelled out separately, since the symbols cannot be derived from the descriptions: 16 is
// "Punctuation, Initial" there but ends in INITIAL_QUOTE here.
constexpr NameEntry kGencSymNames[] = {
    {0, "PB_UNICODE_GENC_OTHER_NOT_ASSIGNED"},
    {1, "PB_UNICODE_GENC_LETTER_UPPERCASE"},
    {2, "PB_UNICODE_GENC_LETTER_LOWERCASE"},
    {3, "PB_UNICODE_GENC_LETTER_TITLECASE"},
    {4, "PB_UNICODE_GENC_LETTER_MODIFIER"},
    {5, "PB_UNICODE_GENC_LETTER_OTHER"},
    {6, "PB_UNICODE_GENC_MARK_NONSPACING"},
    {7, "PB_UNICODE_GENC_MARK_SPACING_COMBINING"},
    {8, "PB_UNICODE_GENC_MARK_ENCLOSING"},
    {9, "PB_UNICODE_GENC_NUMBER_DECIMAL_DIGIT"},
    {10, "PB_UNICODE_GENC_NUMBER_LETTER"},
    {11, "PB_UNICODE_GENC_NUMBER_OTHER"},
    {12, "PB_UNICODE_GENC_PUNCTUATION_CONNECTOR"},
    {13, "PB_UNICODE_GENC_PUNCTUATION_DASH"},
    {14, "PB_UNICODE_GENC_PUNCTUATION_OPEN"},
    {15, "PB_UNICODE_GENC_PUNCTUATION_CLOSE"},
    {16, "PB_UNICODE_GENC_PUNCTUATION_INITIAL_QUOTE"},
    {17, "PB_UNICODE_GENC_PUNCTUATION_FINAL_QUOTE"},
    {18, "PB_UNICODE_GENC_PUNCTUATION_OTHER"},
    {19, "PB_UNICODE_GENC_SYMBOL_MATH"},
    {20, "PB_UNICODE_GENC_SYMBOL_CURRENCY"},
    {21, "PB_UNICODE_GENC_SYMBOL_MODIFIER"},
    {22, "PB_UNICODE_GENC_SYMBOL_OTHER"},
    {23, "PB_UNICODE_GENC_SEPARATOR_SPACE"},
    {24, "PB_UNICODE_GENC_SEPARATOR_LINE"},
    {25, "PB_UNICODE_GENC_SEPARATOR_PARAGRAPH"},
    {26, "PB_UNICODE_GENC_OTHER_CONTROL"},
    {27, "PB_UNICODE_GENC_OTHER_FORMAT"},
    {28, "PB_UNICODE_GENC_OTHER_SURROGATE"},
    {29, "PB_UNICODE_GENC_OTHER_PRIVATE_USE"},
};

// Shared by all three tables and one more than the upper bound in PB_UNICODE_GENC_OK. Adding a
// category means extending the tables, this count and that bound together; a table shorter than
// the count would be read past its end.
constexpr PB_INT kGencCount = 30;
// The first three are keyed by category value, the last two by abbreviation; all are null until
// start-up.
pbDict *abbreviationByValue, *gencDescriptionByValue, *gencSymNameByValue, *valueByAbbreviation,
    *valueByFoldedAbbreviation;

// Every value from 0 to 29 is in each table, so after the callers' range check the assertion fails
// only if a dictionary lacks an entry it should have.
pbString *gencNamed(pbDict *byValue, PB_INT genc)
{
    pbString *pbs = nameOf(byValue, genc);
    PB_ASSERT(pbs);
    return pbs;
}

}  // namespace

extern "C" {

// Must run before any function below is used.
void pb___UnicodeGencStartup(void)
{
    abbreviationByValue = namesByValue(kAbbreviations, kGencCount);
    gencDescriptionByValue = namesByValue(kGencDescriptions, kGencCount);
    gencSymNameByValue = namesByValue(kGencSymNames, kGencCount);
    valueByAbbreviation = valuesByName(kAbbreviations, kGencCount, false);
    // No two abbreviations differ only in case, so folding keeps all 30 keys distinct; a new
    // abbreviation has to preserve that.
    valueByFoldedAbbreviation = valuesByName(kAbbreviations, kGencCount, true);
}

void pb___UnicodeGencShutdown(void)
{
    releaseDict(&abbreviationByValue);
    releaseDict(&gencDescriptionByValue);
    releaseDict(&gencSymNameByValue);
    releaseDict(&valueByAbbreviation);
    releaseDict(&valueByFoldedAbbreviation);
}

// For example, 9 gives "Nd".
pbString *pbUnicodeGencAbbreviation(PB_INT genc)
{
    PB_ASSERT(PB_UNICODE_GENC_OK( genc ));
    return gencNamed(abbreviationByValue, genc);
}

pbString *pbUnicodeGencDescription(PB_INT genc)
{
    PB_ASSERT(PB_UNICODE_GENC_OK( genc ));
    return gencNamed(gencDescriptionByValue, genc);
}

pbString *pbUnicodeGencSymName(PB_INT genc)
{
    PB_ASSERT(PB_UNICODE_GENC_OK( genc ));
    return gencNamed(gencSymNameByValue, genc);
}

// Case counts: "Lu" gives 1, "LU" does not match. Only the two-letter categories are keys, so a
// major class such as "L" is not found either.
PB_INT pbUnicodeGencFromAbbreviation(pbString *pbs) { return valueOf(valueByAbbreviation, pbs); }

// Matches "LU" and "lu" as well as "Lu", all giving 1, because the dictionary was built with
// folded keys.
PB_INT pbUnicodeGencFromAbbreviationCaseFold(pbString *pbs)
{
    return valueOfCaseFold(valueByFoldedAbbreviation, pbs);
}

}  // extern "C"
