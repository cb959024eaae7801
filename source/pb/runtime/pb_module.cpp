/* Module objects: queries over the module record, snapshots and the compatibility test. */
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_module_private.h"

#include <string.h>

#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/base/pb_vector.h"
#include "pb/base/pb_vector_private.h"
#include "pb/runtime/pb_module_version.h"
#include "pb/runtime/pb_obj_private.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Aborts when run, so the last reference to a module object must never be released.
void moduleFree(pbObj *) { PB_ABORT_MSG("module free"); }

// Orders by the bytes of the record's name alone, so two different module objects with the same
// name compare equal.
PB_INT moduleCompare(pbObj *a, pbObj *b)
{
    int r = strcmp(((pb___Module *)a)->moduleRecord->name, ((pb___Module *)b)->moduleRecord->name);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

pbString *moduleToString(pbObj *obj) { return pbStringCreateFromCstr(((pb___Module *)obj)->moduleRecord->name, -1); }

// The name rule: 1 to 32 lower-case letters, digits and single inner underscores, not starting
// with a digit. "a_b1" passes; "1a", "a_" and "a__b" fail. The text needs no terminator, so a
// slice of a longer list can be tested in place.
bool nameOk(const char *s, size_t n)
{
    if (n < 1 || n > 32) return false;
    if ((s[0] >= '0' && s[0] <= '9') || s[0] == '_' || s[n - 1] == '_') return false;
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok || (c == '_' && i > 0 && s[i - 1] == '_')) return false;
    }
    return true;
}

/* Blank-separated names; every one must pass the name rule. */
bool nameListOk(const char *list)
{
    // A null list fails but an empty one passes: a module without dependencies or extensions has
    // to say so with "".
    if (!list) return false;
    if (!*list) return true;
    for (const char *p = list;;) {
        const char *blank = strchr(p, ' ');
        // A leading, trailing or doubled blank yields a piece of length 0, which the name rule
        // rejects: "a " gives "a", then an empty rest.
        size_t n = blank ? (size_t)(blank - p) : strlen(p);
        if (!nameOk(p, n)) return false;
        if (!blank) return true;
        p = blank + 1;
    }
}

/* The names of a blank-separated list; an empty list has none. */
pbVector *splitNames(const char *list)
{
    if (!*list) return pbVectorCreate();
    auto text = pb::adopt(pbStringCreateFromCstr(list, -1));
    return pbStringSplitChar(text.get(), ' ', -1);
}

// Compares whole names, so "ab" is not found in "abc d". A name that breaks the name rule aborts
// instead of returning false.
bool listHas(const char *list, pbString *name)
{
    PB_ASSERT(pbModuleNameOk( name ));
    auto names = pb::adopt(splitNames(list));
    for (PB_INT i = 0; i < pbVectorLength(names.get()); i++)
        if (pbObjCompare(pb::adopt(pbVectorObjAt(names.get(), i)).get(), &name->obj) == 0) return true;
    return false;
}

// Null matches nothing, not even another null.
bool sameText(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

}  // namespace

PB_TYPE_DEFINE(pb, PB_MODULE, pbModule, pb___Module, moduleFree, moduleCompare, moduleToString);

extern "C" {

PB_BOOL pbModuleNameOk(pbString *name)
{
    PB_ASSERT(name);
    PB_INT n = pbStringLength(name);
    // Bounds the copy below to the array; nameOk gets the length, so no terminator is written.
    if (n < 1 || n > 32) return PB_FALSE;
    char text[33];
    for (PB_INT i = 0; i < n; i++) {
        PB_CHAR c = pbStringCharAt(name, i);
        // Has to precede the narrowing cast, which could turn a wide character into a permitted
        // one: 0x161 cut to its low byte is 0x61, 'a'.
        if (c > 0x7F) return PB_FALSE;
        text[i] = (char)c;
    }
    return nameOk(text, (size_t)n);
}

pbString *pbModuleName(pb___Module *module)
{
    PB_ASSERT(module);
    PB_ASSERT(module->moduleRecord->name);
    return pbStringCreateFromCstr(module->moduleRecord->name, -1);
}

pbString *pbModuleDescription(pb___Module *module)
{
    PB_ASSERT(module);
    PB_ASSERT(module->moduleRecord->description);
    return pbStringCreateFromCstr(module->moduleRecord->description, -1);
}

// Parses the text anew on each call and aborts if it is malformed; pb___ModuleCheckCompatibility
// refuses such a record beforehand.
pb___ModuleVersion *pbModuleVersion(pb___Module *module)
{
    PB_ASSERT(module);
    PB_ASSERT(module->moduleRecord->version);
    pb___ModuleVersion *ver = pbModuleVersionTryCreateFromCstr(module->moduleRecord->version, -1);
    PB_ASSERT(ver);
    return ver;
}

pbVector *pbModuleDependenciesModuleNamesVector(pb___Module *module)
{
    PB_ASSERT(module);
    PB_ASSERT(module->moduleRecord->deps);
    return splitNames(module->moduleRecord->deps);
}

pbVector *pbModuleExtensionsModuleNamesVector(pb___Module *module)
{
    PB_ASSERT(module);
    PB_ASSERT(module->moduleRecord->exts);
    return splitNames(module->moduleRecord->exts);
}

PB_BOOL pbModuleHasDependency(pb___Module *module, pbString *name)
{
    PB_ASSERT(module);
    PB_ASSERT(module->moduleRecord->deps);
    return listHas(module->moduleRecord->deps, name);
}

PB_BOOL pbModuleHasExtension(pb___Module *module, pbString *name)
{
    PB_ASSERT(module);
    PB_ASSERT(module->moduleRecord->exts);
    return listHas(module->moduleRecord->exts, name);
}

PB_BOOL pbModuleHasPersonality(pb___Module *module)
{
    PB_ASSERT(module);
    return module->personalityFunc != nullptr;
}

// Aborts for a module without a personality, so ask pbModuleHasPersonality first. The abort signal
// is passed on unchecked and may be null here.
PB_BOOL pbModuleRunPersonality(pb___Module *module, pbVector *argv, pbMessageSink *out, pbSignal *abortSignal)
{
    PB_ASSERT(module);
    PB_ASSERT(module->personalityFunc);
    PB_ASSERT(argv);
    PB_ASSERT(out);
    return module->personalityFunc(argv, out, abortSignal);
}

pbVector *pbModuleSnapshotSorts(pb___Module *module)
{
    PB_ASSERT(module);
    // Null means the object database is off, which callers must tell apart from an empty vector.
    if (!pb___ObjOdbEnabled()) return nullptr;
    pbVector *result = pbVectorCreate();
    std::vector<pbObj *> sorts;
    pb___ObjOdbLock();
    // Under the lock the sorts are only retained into a plain std::vector; the result vector is
    // created before and filled after. The references keep the sorts alive once the lock is gone.
    for (pbSort *s = module->sortsFirst; s; s = s->sortsNext) sorts.push_back(pbObjRetain(&s->obj));
    pb___ObjOdbUnlock();
    pb::odbAppendAll(&result, &sorts);
    return result;
}

pbVector *pbModuleSnapshotObjects(pb___Module *module)
{
    PB_ASSERT(module);
    if (!pb___ObjOdbEnabled()) return nullptr;
    pbVector *result = pbVectorCreate();
    std::vector<pbObj *> objs;
    // Held across the whole walk instead of once per sort.
    pb___ObjOdbLock();
    for (pbSort *s = module->sortsFirst; s; s = s->sortsNext) pb::odbCollect(s, &result->obj, &objs);
    pb___ObjOdbUnlock();
    pb::odbAppendAll(&result, &objs);
    return result;
}

PB_BOOL pb___ModuleCheckCompatibility(pb___Module *module)
{
    // The record is followed only once the object proves to be a module. One whose sort is already
    // set is refused, so this test has to run before the sort is assigned.
    if (!module || module->obj.type != PB___OBJ_TYPE_MODULE || module->obj.sort || !module->moduleRecord)
        return PB_FALSE;
    const pb___ModuleRecord *rec = module->moduleRecord;
    const pb___ModuleRecord *running = &pb___module_record;
    // Precedes the reads of the other record fields, whose places depend on the layout.
    if (rec->layoutVersion != PB___MODULE_RECORD_LAYOUT_VERSION) return PB_FALSE;

    if (rec->productName) {
        if (!sameText(rec->productName, running->productName)) return PB_FALSE;
        // -1 ("any") is allowed only as a suffix of the version.
        if (rec->productVersionMajor == -1 && rec->productVersionMinor != -1) return PB_FALSE;
        // With the test above, 5, -1, -1 passes and 5, -1, 3 fails; -1, -1, 3 gets past the first
        // test and fails here.
        if (rec->productVersionMinor == -1 && rec->productVersionRelease != -1) return PB_FALSE;
        // A given part must be equal, not merely older: 5, 2, -1 fits a running 5, 2, 7 but not 5,
        // 3, 0.
        if (rec->productVersionMajor != -1 && rec->productVersionMajor != running->productVersionMajor) return PB_FALSE;
        if (rec->productVersionMinor != -1 && rec->productVersionMinor != running->productVersionMinor) return PB_FALSE;
        if (rec->productVersionRelease != -1 && rec->productVersionRelease != running->productVersionRelease)
            return PB_FALSE;
        const char *const mine[] = {rec->productFriendlyName, rec->productBuildTime, rec->productVendorName,
                                    rec->productCopyright};
        const char *const theirs[] = {running->productFriendlyName, running->productBuildTime,
                                      running->productVendorName, running->productCopyright};
        // A text the module leaves null is not compared; one it sets must match exactly, and fails
        // if the running record has none. Both arrays must keep the same order.
        for (int i = 0; i < 4; i++)
            if (mine[i] && !sameText(mine[i], theirs[i])) return PB_FALSE;
    } else {
        // Without a product name the record may not restrict anything else either. Unset version
        // parts are -1, so a record left at zero is refused.
        if (rec->productVersionMajor != -1 || rec->productVersionMinor != -1 || rec->productVersionRelease != -1)
            return PB_FALSE;
        if (rec->productFriendlyName || rec->productBuildTime || rec->productVendorName || rec->productCopyright)
            return PB_FALSE;
    }

    if (!rec->name || !nameOk(rec->name, strlen(rec->name)) || !rec->description || !rec->version) return PB_FALSE;
    if (!pb::adopt(pbModuleVersionTryCreateFromCstr(rec->version, -1))) return PB_FALSE;
    // Passing also means neither list is null, which the list queries above assert.
    return nameListOk(rec->deps) && nameListOk(rec->exts);
}

}  // extern "C"
