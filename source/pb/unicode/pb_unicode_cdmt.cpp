/* Names and tags of the decomposition mapping types. */
#include "pb/pb_private.h"
#include "pb/unicode/pb_unicode_name_dict.h"
#include "pb/unicode/pb_unicode_properties.h"

namespace {

using namespace pb::unicode;

// Translates decomposition mapping types to tags, descriptions and symbol names, and tags back to
// types. Start-up builds five dictionaries from three constant tables, and this tag table feeds
// three of them: one by value, one by exact tag and one by folded tag. The lookups need start-up
// to have run and serve until shutdown. Types 0 and 1 have no tag, so this table starts at 2.
constexpr NameEntry kTags[] = {
    {2, "<font>"},      {3, "<noBreak>"}, {4, "<initial>"}, {5, "<medial>"},  {6, "<final>"},
    {7, "<isolated>"},  {8, "<circle>"},  {9, "<super>"},   {10, "<sub>"},    {11, "<vertical>"},
    {12, "<wide>"},     {13, "<narrow>"}, {14, "<small>"},  {15, "<square>"}, {16, "<fraction>"},
    {17, "<compat>"},
};

// Covers every type from 0 to 17, unlike the tag table, so any value in range has a description.
constexpr NameEntry kCdmtDescriptions[] = {
    {0, "No decomposition."},
    {1, "Canonical decomposition."},
    {2, "A font variant (e.g. a blackletter form)."},
    {3, "A no-break version of a space of hyphen."},
    {4, "An initial presentation form (Arabic)."},
    {5, "A medial presentation form (Arabic)."},
    {6, "A final presentation form (Arabic)."},
    {7, "An isolated presentation form (Arabic)."},
    {8, "An encircled form."},
    {9, "A superscript form."},
    {10, "A subscript form."},
    {11, "A vertical layout presentation form."},
    {12, "A wide (or zenkaku) compatibility character."},
    {13, "A narrow (or hankaku) compatibility character."},
    {14, "A small variant form (CNS compatibility)."},
    {15, "A CJK squared font variant."},
    {16, "A vulgar fraction form."},
    {17, "Otherwise unspecified compatibility character."},
};

constexpr NameEntry kCdmtSymNames[] = {
    {0, "PB_UNICODE_CDMT_NONE"},      {1, "PB_UNICODE_CDMT_CANONICAL"}, {2, "PB_UNICODE_CDMT_FONT"},
    {3, "PB_UNICODE_CDMT_NOBREAK"},   {4, "PB_UNICODE_CDMT_INITIAL"},   {5, "PB_UNICODE_CDMT_MEDIAL"},
    {6, "PB_UNICODE_CDMT_FINAL"},     {7, "PB_UNICODE_CDMT_ISOLATED"},  {8, "PB_UNICODE_CDMT_CIRCLE"},
    {9, "PB_UNICODE_CDMT_SUPER"},     {10, "PB_UNICODE_CDMT_SUB"},      {11, "PB_UNICODE_CDMT_VERTICAL"},
    {12, "PB_UNICODE_CDMT_WIDE"},     {13, "PB_UNICODE_CDMT_NARROW"},   {14, "PB_UNICODE_CDMT_SMALL"},
    {15, "PB_UNICODE_CDMT_SQUARE"},   {16, "PB_UNICODE_CDMT_FRACTION"}, {17, "PB_UNICODE_CDMT_COMPAT"},
};

// One more than the upper bound in PB_UNICODE_CDMT_OK, and the length of both the description and
// symbol tables; all of these must change together.
constexpr PB_INT kCdmtCount = 18;
// Comes to 16, the types 2..17.
constexpr PB_INT kTagged = sizeof kTags / sizeof kTags[0];
pbDict *tagByValue, *cdmtDescriptionByValue, *cdmtSymNameByValue, *valueByTag, *valueByFoldedTag;

// Insists on an entry, so a null from nameOf never reaches the caller of the public functions.
pbString *cdmtNamed(pbDict *byValue, PB_INT cdmt)
{
    pbString *pbs = nameOf(byValue, cdmt);
    PB_ASSERT(pbs);
    return pbs;
}

}  // namespace

extern "C" {

void pb___UnicodeCdmtStartup(void)
{
    tagByValue = namesByValue(kTags, kTagged);
    cdmtDescriptionByValue = namesByValue(kCdmtDescriptions, kCdmtCount);
    cdmtSymNameByValue = namesByValue(kCdmtSymNames, kCdmtCount);
    // The tags are indexed twice: with the case as written, and folded for lookups that ignore
    // case. Each dictionary must stay paired with its own lookup function below.
    valueByTag = valuesByName(kTags, kTagged, false);
    valueByFoldedTag = valuesByName(kTags, kTagged, true);
}

void pb___UnicodeCdmtShutdown(void)
{
    releaseDict(&tagByValue);
    releaseDict(&cdmtDescriptionByValue);
    releaseDict(&cdmtSymNameByValue);
    releaseDict(&valueByTag);
    releaseDict(&valueByFoldedTag);
}

// Needs a type from 2 to 17. The values 0 and 1 pass the range check but have no tag, so the
// assertion in cdmtNamed stops them.
pbString *pbUnicodeCdmtTag(PB_INT cdmt)
{
    PB_ASSERT(PB_UNICODE_CDMT_OK( cdmt ));
    return cdmtNamed(tagByValue, cdmt);
}

pbString *pbUnicodeCdmtDescription(PB_INT cdmt)
{
    PB_ASSERT(PB_UNICODE_CDMT_OK( cdmt ));
    return cdmtNamed(cdmtDescriptionByValue, cdmt);
}

pbString *pbUnicodeCdmtSymName(PB_INT cdmt)
{
    PB_ASSERT(PB_UNICODE_CDMT_OK( cdmt ));
    return cdmtNamed(cdmtSymNameByValue, cdmt);
}

// The angle brackets are part of the key and case counts: "<noBreak>" gives 3, but "noBreak" and
// "<nobreak>" do not match.
PB_INT pbUnicodeCdmtFromTag(pbString *pbs) { return valueOf(valueByTag, pbs); }

// Here "<NOBREAK>" also gives 3; the brackets are still required.
PB_INT pbUnicodeCdmtFromTagCaseFold(pbString *pbs) { return valueOfCaseFold(valueByFoldedTag, pbs); }

}  // extern "C"
