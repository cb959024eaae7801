/* Snapshots of live sorts and objects, printed through the runtime print function. */
#include "pb/runtime/pb_obj_private.h"
#include "pb/runtime/pb_runtime_snapshot_private.h"

#include <vector>

#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/runtime/pb_runtime_print.h"
#include "pb/runtime/pb_runtime_print_private.h"
#include "pb/runtime/pb_runtime_version.h"
#include "pb/runtime/pb_runtime_version_private.h"
#include "pb/sys/pb_abort.h"
#include "zn_product.h"

namespace {

// Prints reports of what is still alive, line by line through the runtime print functions. The
// module report works on snapshot vectors that hold references, so it must correct the counts it
// prints; the final report walks pb's own linked lists and takes none. Both print a rule and then,
// as the flags ask, a table of sorts and a list of objects, each optionally with its text and its
// log. The module report reads the flags in force at the call, the final one gets them from its
// caller.
void printRule()
{
    char rule[91];
    memset(rule, '-', 90);
    rule[90] = 0;
    pb___RuntimePrintCstr(rule, 90);
}

// The strings created for %~s are handed over without a release here, unlike the arguments of %lc,
// which are plain C texts.
void printHeader()
{
    printRule();
    pb___RuntimePrintFormatCstr("Product   : %lc", -1, pb___module_record.productName);
    pb___RuntimePrintFormatCstr("Friendly  : %lc", -1, pb___module_record.productFriendlyName);
    pb___RuntimePrintFormatCstr("Version   : %~s", -1, pbStringCreateFromCstr(ZN_PRODUCT_VERSION_TEXT, -1));
    pb___RuntimePrintFormatCstr("OS        : %~s", -1, pbStringCreateFromCstr(pb___RuntimeBuildOsFriendlyNameCstr(), -1));
    pb___RuntimePrintFormatCstr("Hardware  : %~s", -1,
                                pbStringCreateFromCstr(pb___RuntimeBuildHardwareFriendlyNameCstr(), -1));
    pb___RuntimePrintFormatCstr("Variant   : %~s", -1,
                                pbStringCreateFromCstr(pb___RuntimeBuildVariantFriendlyNameCstr(), -1));
    pb___RuntimePrintFormatCstr("Build Time: %lc", -1, pb___module_record.productBuildTime);
}

/* One line per sort, the names padded to the longest. */
void printSorts(const std::vector<pbSort *> &sorts, const std::vector<PB_INT> &counts)
{
    // Names of 7 and 9 characters give a width of 9, which the * in the format takes as an
    // argument; an empty list prints nothing.
    PB_INT width = 0;
    for (pbSort *sort : sorts) width = std::max(width, (PB_INT)strlen(sort->name));
    // Both vectors are read with the same index, so counts needs an entry for each sort.
    for (size_t i = 0; i < sorts.size(); i++)
        pb___RuntimePrintFormatCstr("%~-*s %i", -1, width, pbSortName(sorts[i]), counts[i]);
}

void printLog(pbObj *obj)
{
    // The holder owns the log until the function returns; an object without one adds no lines.
    auto log = pb::adopt(pb___ObjLog(obj));
    if (!log) return;
    for (PB_INT i = 0; i < pbVectorLength(log.get()); i++)
        pb___RuntimePrintFormatCstr("%1m%~o", -1, pbVectorObjAt(log.get(), i));
}

}  // namespace

extern "C" {

void pb___RuntimeSnapshotModule(pb___Module *module, PB_BOOL withHeader)
{
    PB_INT flags = pbRuntimeFlags();
    if (withHeader) printHeader();
    printRule();

    auto sortsVector = pb::adopt(pbModuleSnapshotSorts(module));
    // Without a sorts vector the report ends here, after the rule, and lists no objects either.
    if (!sortsVector) return;
    if (flags & PB_RUNTIME_FLAG_SNAPSHOT_SORT) {
        std::vector<pbSort *> sorts;
        std::vector<PB_INT> counts;
        // Each sort's holder ends with its pass; the plain pointers kept for printing rely on
        // sortsVector, which outlives them.
        for (PB_INT i = 0; i < pbVectorLength(sortsVector.get()); i++) {
            auto sort = pb::adopt(pbVectorObjAt(sortsVector.get(), i));
            sorts.push_back(pbSortFrom(sort.get()));
            counts.push_back(pbSortObjects(pbSortFrom(sort.get())));
        }
        printSorts(sorts, counts);
        // A blank line parts the table from the objects, so it is printed only when both are
        // wanted.
        if (flags & PB_RUNTIME_FLAG_SNAPSHOT_OBJECT) pb___RuntimePrintCstr("", 0);
    }
    if (!(flags & PB_RUNTIME_FLAG_SNAPSHOT_OBJECT)) return;
    auto objs = pb::adopt(pbModuleSnapshotObjects(module));
    for (PB_INT i = 0; i < pbVectorLength(objs.get()); i++) {
        // This holder adds one reference to the vector's own: a retain count of 3 during the pass
        // is shown as 1.
        auto obj = pb::adopt(pbVectorObjAt(objs.get(), i));
        pbSort *sort = obj->sort;
        // The snapshot vector and this holder are not the object's own references.
        PB_INT count = PB___RETAIN_COUNT_VALUE(obj->retainCount) - 2;
        // A sort without a toString function falls back to the name and count, even when texts are
        // asked for.
        if ((flags & PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_TOSTRING) && sort->toStringFunc)
            pb___RuntimePrintFormatCstr("%~s (%i) %o", -1, pbSortName(sort), count, obj.get());
        else
            pb___RuntimePrintFormatCstr("%~s (%i)", -1, pbSortName(sort), count);
        if (flags & PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_LOG) printLog(obj.get());
    }
}

void pb___RuntimeSnapshotFinal(PB_INT flags)
{
    printHeader();
    printRule();
    // The objects are leaked: read the lists as they are, without taking references.
    std::vector<pbSort *> sorts;
    std::vector<PB_INT> counts;
    for (pbSort *sort = pb___module.sortsFirst; sort; sort = sort->sortsNext) {
        // Counted by walking the same list that the object lines come from, so the table and the
        // lines below agree.
        PB_INT n = 0;
        for (pbObj *obj = sort->objectsFirst; obj; obj = obj->odbNext) n++;
        sorts.push_back(sort);
        counts.push_back(n);
    }
    if (flags & PB_RUNTIME_FLAG_SNAPSHOT_SORT) printSorts(sorts, counts);
    if (!(flags & PB_RUNTIME_FLAG_SNAPSHOT_OBJECT)) return;
    if (flags & PB_RUNTIME_FLAG_SNAPSHOT_SORT) pb___RuntimePrintCstr("", 0);
    // No reference was taken here, so the count is printed as it stands, without the subtraction
    // of the module report.
    for (pbSort *sort : sorts) {
        for (pbObj *obj = sort->objectsFirst; obj; obj = obj->odbNext) {
            PB_INT count = PB___RETAIN_COUNT_VALUE(obj->retainCount);
            // An object still in its sort's list must have at least one reference; zero aborts the
            // report.
            PB_ASSERT(PB___RETAIN_COUNT_VALUE( obj->retainCount ));
            if ((flags & PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_TOSTRING) && sort->toStringFunc)
                pb___RuntimePrintFormatCstr("%~s (%i) \"%o\"", -1, pbSortName(sort), count, obj);
            else
                pb___RuntimePrintFormatCstr("%~s (%i)", -1, pbSortName(sort), count);
            if (flags & PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_LOG) printLog(obj);
        }
    }
}

}  // extern "C"
