/* Names of the scripts; value 99 has none. The symbolic name is the name in upper case after
   PB_UNICODE_SCRIPT_. */
#include <string>
#include <vector>

#include "pb/pb_private.h"
#include "pb/unicode/pb_unicode_name_dict.h"
#include "pb/unicode/pb_unicode_properties.h"

namespace {

using namespace pb::unicode;

// Translates script numbers to names and back through four dictionaries built from one constant
// table. pb___UnicodeScriptStartup has to fill them before any name function is called; the
// lookups only read them, and pb___UnicodeScriptShutdown releases them. Number-to-name calls
// assert that a name exists, while name-to-number calls hand the text to the helper that suits the
// exact or the case-folded dictionary. Each row carries its number because position and value part
// after 98, where the next row is 100.
constexpr NameEntry kNames[] = {
    {0, "Unknown"},
    {1, "Common"},
    {2, "Latin"},
    {3, "Greek"},
    {4, "Cyrillic"},
    {5, "Armenian"},
    {6, "Hebrew"},
    {7, "Arabic"},
    {8, "Syriac"},
    {9, "Thaana"},
    {10, "Devanagari"},
    {11, "Bengali"},
    {12, "Gurmukhi"},
    {13, "Gujarati"},
    {14, "Oriya"},
    {15, "Tamil"},
    {16, "Telugu"},
    {17, "Kannada"},
    {18, "Malayalam"},
    {19, "Sinhala"},
    {20, "Thai"},
    {21, "Lao"},
    {22, "Tibetan"},
    {23, "Myanmar"},
    {24, "Georgian"},
    {25, "Hangul"},
    {26, "Ethiopic"},
    {27, "Cherokee"},
    {28, "Canadian_Aboriginal"},
    {29, "Ogham"},
    {30, "Runic"},
    {31, "Khmer"},
    {32, "Mongolian"},
    {33, "Hiragana"},
    {34, "Katakana"},
    {35, "Bopomofo"},
    {36, "Han"},
    {37, "Yi"},
    {38, "Old_Italic"},
    {39, "Gothic"},
    {40, "Deseret"},
    {41, "Inherited"},
    {42, "Tagalog"},
    {43, "Hanunoo"},
    {44, "Buhid"},
    {45, "Tagbanwa"},
    {46, "Limbu"},
    {47, "Tai_Le"},
    {48, "Linear_B"},
    {49, "Ugaritic"},
    {50, "Shavian"},
    {51, "Osmanya"},
    {52, "Cypriot"},
    {53, "Braille"},
    {54, "Buginese"},
    {55, "Coptic"},
    {56, "New_Tai_Lue"},
    {57, "Glagolitic"},
    {58, "Tifinagh"},
    {59, "Syloti_Nagri"},
    {60, "Old_Persian"},
    {61, "Kharoshthi"},
    {62, "Balinese"},
    {63, "Cuneiform"},
    {64, "Phoenician"},
    {65, "Phags_Pa"},
    {66, "Nko"},
    {67, "Sundanese"},
    {68, "Lepcha"},
    {69, "Ol_Chiki"},
    {70, "Vai"},
    {71, "Saurashtra"},
    {72, "Kayah_Li"},
    {73, "Rejang"},
    {74, "Lycian"},
    {75, "Carian"},
    {76, "Lydian"},
    {77, "Cham"},
    {78, "Tai_Tham"},
    {79, "Tai_Viet"},
    {80, "Avestan"},
    {81, "Egyptian_Hieroglyphs"},
    {82, "Samaritan"},
    {83, "Lisu"},
    {84, "Bamum"},
    {85, "Javanese"},
    {86, "Meetei_Mayek"},
    {87, "Imperial_Aramaic"},
    {88, "Old_South_Arabian"},
    {89, "Inscriptional_Parthian"},
    {90, "Inscriptional_Pahlavi"},
    {91, "Old_Turkic"},
    {92, "Kaithi"},
    {93, "Batak"},
    {94, "Brahmi"},
    {95, "Mandaic"},
    {96, "Chakma"},
    {97, "Meroitic_Cursive"},
    {98, "Meroitic_Hieroglyphs"},
    {100, "Miao"},
    {101, "Sharada"},
    {102, "Sora_Sompeng"},
    {103, "Takri"},
    {104, "Caucasian_Albanian"},
    {105, "Bassa_Vah"},
    {106, "Duployan"},
    {107, "Elbasan"},
    {108, "Grantha"},
    {109, "Pahawh_Hmong"},
    {110, "Khojki"},
    {111, "Linear_A"},
    {112, "Mahajani"},
    {113, "Manichaean"},
    {114, "Mende_Kikakui"},
    {115, "Modi"},
    {116, "Mro"},
    {117, "Old_North_Arabian"},
    {118, "Nabataean"},
    {119, "Palmyrene"},
    {120, "Pau_Cin_Hau"},
    {121, "Old_Permic"},
    {122, "Psalter_Pahlavi"},
    {123, "Siddham"},
    {124, "Khudawadi"},
    {125, "Tirhuta"},
    {126, "Warang_Citi"},
    {127, "Ahom"},
    {128, "Anatolian_Hieroglyphs"},
    {129, "Hatran"},
    {130, "Multani"},
    {131, "Old_Hungarian"},
    {132, "SignWriting"},
    {133, "Adlam"},
    {134, "Bhaiksuki"},
    {135, "Marchen"},
    {136, "Newa"},
    {137, "Osage"},
    {138, "Tangut"},
    {139, "Masaram_Gondi"},
    {140, "Nushu"},
    {141, "Soyombo"},
    {142, "Zanabazar_Square"},
    {143, "Dogra"},
    {144, "Gunjala_Gondi"},
    {145, "Makasar"},
    {146, "Medefaidrin"},
    {147, "Hanifi_Rohingya"},
    {148, "Sogdian"},
    {149, "Old_Sogdian"},
    {150, "Elymaic"},
    {151, "Nandinagari"},
    {152, "Nyiakeng_Puachue_Hmong"},
    {153, "Wancho"},
    {154, "Chorasmian"},
    {155, "Dives_Akuru"},
    {156, "Khitan_Small_Script"},
    {157, "Yezidi"},
    {158, "Cypro_Minoan"},
    {159, "Old_Uyghur"},
    {160, "Tangsa"},
    {161, "Toto"},
    {162, "Vithkuqi"},
    {163, "Kawi"},
    {164, "Nag_Mundari"},
    {165, "Garay"},
    {166, "Gurung_Khema"},
    {167, "Kirat_Rai"},
    {168, "Ol_Onal"},
    {169, "Sunuwar"},
    {170, "Todhri"},
    {171, "Tulu_Tigalari"},
};

// The number of rows, not a limit for script values. Values run from 0 to 171 with 99 left out,
// which makes 171 rows, so the count equals the highest value only because of that gap. It follows
// the table when rows are added.
constexpr PB_INT kScriptNamed = sizeof kNames / sizeof kNames[0];
// Null until startup, as file-level variables begin at zero. There is no dictionary from symbolic
// name back to value.
pbDict *nameByValue, *scriptSymNameByValue, *valueByName, *valueByFoldedName;

// Shared by both name functions. A value that passes the range check of the caller but finds no
// name stops at this assertion, so callers do not have to handle null.
pbString *scriptNamed(pbDict *byValue, PB_INT script)
{
    pbString *pbs = nameOf(byValue, script);
    PB_ASSERT(pbs);
    return pbs;
}

}  // namespace

extern "C" {

// Run this once before the lookups. A second run without a shutdown between would overwrite the
// four pointers and lose the dictionaries they hold.
void pb___UnicodeScriptStartup(void)
{
    nameByValue = namesByValue(kNames, kScriptNamed);
    valueByName = valuesByName(kNames, kScriptNamed, false);
    // Built from the same rows with the folding flag set. It belongs with valueOfCaseFold, as
    // valueByName belongs with valueOf; the pairs must not be mixed.
    valueByFoldedName = valuesByName(kNames, kScriptNamed, true);

    // Owns the composed symbolic names while the dictionary is being built, since a NameEntry
    // holds just a pointer to its text.
    std::vector<std::string> texts;
    for (const NameEntry &e : kNames) {
        std::string sym = "PB_UNICODE_SCRIPT_";
        // Changes only a to z, independent of the locale, and keeps underscores and capitals.
        // "Old_Italic" ends as PB_UNICODE_SCRIPT_OLD_ITALIC, and "SignWriting" as
        // PB_UNICODE_SCRIPT_SIGNWRITING with no underscore added.
        for (const char *p = e.text; *p; p++) sym += (*p >= 'a' && *p <= 'z') ? (char)(*p - 'a' + 'A') : *p;
        texts.push_back(std::move(sym));
    }
    // The pointers are taken in a second pass, once texts has stopped growing. A push_back may
    // move the strings, and a short string can keep its characters inside the object, so a pointer
    // taken in the first loop could be left dangling.
    std::vector<NameEntry> entries;
    for (PB_INT i = 0; i < kScriptNamed; i++) entries.push_back({kNames[i].value, texts[(size_t)i].c_str()});
    // Both vectors end with this function, so the dictionary must hold its own copy of the
    // characters.
    scriptSymNameByValue = namesByValue(entries.data(), kScriptNamed);
}

// After this the name functions must not be called unless startup has run again.
void pb___UnicodeScriptShutdown(void)
{
    releaseDict(&nameByValue);
    releaseDict(&scriptSymNameByValue);
    releaseDict(&valueByName);
    releaseDict(&valueByFoldedName);
}

pbString *pbUnicodeScriptName(PB_INT script)
{
    PB_ASSERT(PB_UNICODE_SCRIPT_OK( script ));
    return scriptNamed(nameByValue, script);
}

pbString *pbUnicodeScriptSymName(PB_INT script)
{
    PB_ASSERT(PB_UNICODE_SCRIPT_OK( script ));
    return scriptNamed(scriptSymNameByValue, script);
}

PB_INT pbUnicodeScriptFromName(pbString *pbs) { return valueOf(valueByName, pbs); }

PB_INT pbUnicodeScriptFromNameCaseFold(pbString *pbs) { return valueOfCaseFold(valueByFoldedName, pbs); }

}  // extern "C"
