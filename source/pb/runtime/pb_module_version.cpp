/* Module versions: parse, compare, print. */
#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_module_version_private.h"


#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"

namespace {

// Turns version text into a four-number object and back, and orders such objects. Text is split at
// the dot, each half at its '#', and the numbers are range-checked before pbModuleVersionCreate,
// whose assertions demand the same ranges. Bad text therefore gives null, while bad numbers passed
// directly fail an assertion. The order goes by major, its insert, minor, then its insert, so
// 1#2.0 comes after 1.5.
PB_INT versionCompare(pbObj *a, pbObj *b)
{
    auto *x = (pb___ModuleVersion *)a, *y = (pb___ModuleVersion *)b;
    const PB_INT xs[] = {x->major, x->majorInsert, x->minor, x->minorInsert};
    const PB_INT ys[] = {y->major, y->majorInsert, y->minor, y->minorInsert};
    for (int i = 0; i < 4; i++)
        if (xs[i] != ys[i]) return xs[i] < ys[i] ? -1 : 1;
    return 0;
}

pbString *versionToString(pbObj *obj)
{
    auto *v = (pb___ModuleVersion *)obj;
    pbString *text = pbStringCreateFromFormatCstr("%i", -1, v->major);
    // A zero insert is left out, so 1, 0, 4, 2 prints as "1.4#2", which parses back to the same
    // four numbers.
    if (v->majorInsert) pbStringAppendFormatCstr(&text, "#%i", -1, v->majorInsert);
    pbStringAppendFormatCstr(&text, ".%i", -1, v->minor);
    if (v->minorInsert) pbStringAppendFormatCstr(&text, "#%i", -1, v->minorInsert);
    return text;
}

/* A piece read completely as a decimal number by the string scanner; anything else fails. */
bool scanWhole(pbString *piece, PB_INT *out)
{
    PB_INT value = 0, consumed = 0;
    // The length check turns down text left over after the digits.
    if (!pbStringScanInt(piece, 0, -1, 10, &value, &consumed) || consumed != pbStringLength(piece)) return false;
    *out = value;
    return true;
}

/* "number" or "number#insert". */
bool parsePart(pbString *part, PB_INT *number, PB_INT *insert)
{
    auto pieces = pb::adopt(pbStringSplitChar(part, '#', 2));
    auto first = pb::adopt(pbStringFrom(pbVectorObjAt(pieces.get(), 0)));
    *insert = 0;
    if (!scanWhole(first.get(), number)) return false;
    // Without a '#' the insert stays 0: "3" reads as 3 and 0.
    if (pbVectorLength(pieces.get()) == 1) return true;
    auto second = pb::adopt(pbStringFrom(pbVectorObjAt(pieces.get(), 1)));
    return scanWhole(second.get(), insert);
}

bool fieldsOk(PB_INT number, PB_INT insert)
{
    // The order matters: number * 1000 is computed for the last check only once it is known not to
    // overflow. The limit of 999 keeps an insert from reaching the next number's thousand.
    return number >= 0 && insert >= 0 && insert <= 999 && pbIntMulOk(number, 1000) &&
           pbIntAddOk(number * 1000, insert);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_MODULE_VERSION, pbModuleVersion, pb___ModuleVersion, nullptr, versionCompare, versionToString);

extern "C" {

pb___ModuleVersion *pbModuleVersionCreate(PB_INT major, PB_INT majorInsert, PB_INT minor, PB_INT minorInsert)
{
    PB_ASSERT(major >= 0);
    PB_ASSERT(majorInsert >= 0 && majorInsert <= 999);
    PB_ASSERT(minor >= 0);
    PB_ASSERT(minorInsert >= 0 && minorInsert <= 999);
    PB_ASSERT(PB_INT_MUL_OK( major, 1000 ));
    PB_ASSERT(PB_INT_ADD_OK( major * 1000, majorInsert ));
    PB_ASSERT(PB_INT_MUL_OK( minor, 1000 ));
    PB_ASSERT(PB_INT_ADD_OK( minor * 1000, minorInsert ));
    auto *v = pbModuleVersionCreateObj();
    v->major = major;
    v->majorInsert = majorInsert;
    v->minor = minor;
    v->minorInsert = minorInsert;
    return v;
}

pb___ModuleVersion *pbModuleVersionTryCreateFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    auto parts = pb::adopt(pbStringSplitChar(pbs, '.', 2));
    // Both halves are required: "3" gives null, "3.0" does not.
    if (pbVectorLength(parts.get()) != 2) return nullptr;
    auto majorPart = pb::adopt(pbStringFrom(pbVectorObjAt(parts.get(), 0)));
    auto minorPart = pb::adopt(pbStringFrom(pbVectorObjAt(parts.get(), 1)));
    PB_INT major, majorInsert, minor, minorInsert;
    // The four numbers are unset until both halves have parsed, so nothing may read them before
    // this line.
    if (!parsePart(majorPart.get(), &major, &majorInsert) || !parsePart(minorPart.get(), &minor, &minorInsert)) return nullptr;
    if (!fieldsOk(major, majorInsert) || !fieldsOk(minor, minorInsert)) return nullptr;
    return pbModuleVersionCreate(major, majorInsert, minor, minorInsert);
}

pb___ModuleVersion *pbModuleVersionTryCreateFromCstr(const char *text, PB_INT length)
{
    auto pbs = pb::adopt(pbStringCreateFromCstr(text, length));
    return pbModuleVersionTryCreateFromString(pbs.get());
}

pb___ModuleVersion *pbModuleVersionTryCreateFromWcstr(const PB_CHAR *text, PB_INT length)
{
    PB_ASSERT(length >= -1);
    // Null text is accepted only with an explicit length of 0, since a length of -1 means reading
    // up to the terminating zero.
    PB_ASSERT(text || length == 0);
    if (length < 0)
        for (length = 0; text[length]; length++) {
        }
    // Wide units above the code-point range cannot be part of a version; keep them out of the string.
    for (PB_INT i = 0; i < length; i++)
        if (!PB_CHAR_OK(text[i])) return nullptr;
    auto pbs = pb::adopt(pbStringCreateFromCharsCopy(text, length));
    return pbModuleVersionTryCreateFromString(pbs.get());
}

PB_INT pbModuleVersionMajor(pb___ModuleVersion *ver) { PB_ASSERT(ver); return ver->major; }
PB_INT pbModuleVersionMajorInsert(pb___ModuleVersion *ver) { PB_ASSERT(ver); return ver->majorInsert; }
PB_INT pbModuleVersionMinor(pb___ModuleVersion *ver) { PB_ASSERT(ver); return ver->minor; }
PB_INT pbModuleVersionMinorInsert(pb___ModuleVersion *ver) { PB_ASSERT(ver); return ver->minorInsert; }

// Major 2 with insert 5 gives 2005, and the minor half has no effect. The sum cannot overflow
// because pbModuleVersionCreate has asserted it.
PB_INT pbModuleVersionCompatibility(pb___ModuleVersion *ver)
{
    PB_ASSERT(ver);
    return ver->major * 1000 + ver->majorInsert;
}

}  // extern "C"
