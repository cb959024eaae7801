/* Locations: four optional parts and their text form. */
#include "pb/io/pb_location.h"

#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"

// Keeps a position in some input as a value whose absent parts are marked by null or -1. The
// create functions start from locationNew, which makes each part absent, and then fill in what
// they were given. Getters of object parts hand out a new reference that the caller must release.
// Editors take the address of the caller's pointer and pass through makePrivate before they store,
// so other holders of the same location see no change while the caller's pointer may come to name
// a new object.
struct pbLocation {
    pbObj obj;
    pbString *description;
    pbPath *path;
    PB_INT line;
    PB_INT column;
};

namespace {

void locationFree(pbObj *obj)
{
    pbLocation *loc = (pbLocation *)obj;
    if (loc->description) pbStringRelease(loc->description);
    if (loc->path) pbPathRelease(loc->path);
}

// Declared ahead of its body because the type definition below has to name it.
pbString *locationToString(pbObj *obj);

}  // namespace

PB_TYPE_DEFINE(pb, PB_LOCATION, pbLocation, pbLocation, locationFree, nullptr, locationToString);

namespace {

// Gives each part its absent mark, so the object can be released at once: locationFree tests the
// two pointers and would otherwise read unset ones.
pbLocation *locationNew()
{
    pbLocation *loc = (pbLocation *)pb___ObjCreate(sizeof(pbLocation), &pb___sort_PB_LOCATION);
    loc->description = nullptr;
    loc->path = nullptr;
    loc->line = -1;
    loc->column = -1;
    return loc;
}

// The copy-on-write step. A sole owner edits in place; with a count of 2, the caller's pointer
// moves to a copy and its reference to the old object is dropped, which leaves the other holder
// with the unchanged original. The copy shares the description and path by reference.
void makePrivate(pbLocation **loc)
{
    PB_ASSERT(loc);
    PB_ASSERT(*loc);
    if (PB___RETAIN_COUNT_VALUE((*loc)->obj.retainCount) > 1) {
        pbLocation *old = *loc;
        *loc = pbLocationCreateFrom(old);
        pbLocationRelease(old);
    }
}

pbString *locationToString(pbObj *obj)
{
    pbLocation *loc = pbLocationFrom(obj);
    pbString *text = loc->description ? pbStringCreateFrom(loc->description) : pbStringCreate();
    if (loc->path) {
        // A path for which no encoded string comes back is left out, just as an absent one is.
        auto encoded = pb::adopt(pbPathTryEncode(loc->path));
        if (encoded) pbStringDelimitedAppendCstrDelimiter(&text, encoded.get(), ":", 1);
    }
    if (loc->line != -1) {
        if (loc->column == -1)
            pbStringAppendFormatCstr(&text, "(%i)", -1, loc->line);
        else
            pbStringAppendFormatCstr(&text, "(%i,%i)", -1, loc->line, loc->column);
    }
    return text;
}

/* Adds increment to a present part; an overflow removes it. */
PB_BOOL addToPart(pbLocation **loc, PB_INT pbLocation::*part, PB_INT increment)
{
    PB_ASSERT(loc);
    PB_ASSERT(*loc);
    PB_ASSERT(increment >= 0);
    if ((*loc)->*part == -1) return PB_FALSE;
    // Needed before the overflow test too, because an overflow also changes the location by
    // removing the part.
    makePrivate(loc);
    if (increment != 0 && !PB_INT_ADD_OK((*loc)->*part, increment)) {
        (*loc)->*part = -1;
        return PB_FALSE;
    }
    (*loc)->*part += increment;
    return PB_TRUE;
}

}  // namespace

extern "C" {

pbLocation *pbLocationCreate(void) { return locationNew(); }

pbLocation *pbLocationCreateWithDescription(pbString *description)
{
    PB_ASSERT(description);
    pbLocation *loc = locationNew();
    loc->description = pbStringRetain(description);
    return loc;
}

pbLocation *pbLocationCreateWithPath(pbPath *path)
{
    PB_ASSERT(path);
    pbLocation *loc = locationNew();
    loc->path = pbPathRetain(path);
    return loc;
}

pbLocation *pbLocationCreateFrom(pbLocation *source)
{
    PB_ASSERT(source);
    pbLocation *loc = locationNew();
    loc->description = source->description ? pbStringRetain(source->description) : nullptr;
    loc->path = source->path ? pbPathRetain(source->path) : nullptr;
    loc->line = source->line;
    loc->column = source->column;
    return loc;
}

pbLocation *pbLocationCreateWithLineOffsetAndColumn(pbLocation *base, PB_INT lineOffset, PB_INT optionalColumn)
{
    PB_ASSERT(lineOffset >= 0);
    PB_ASSERT(optionalColumn == -1 || optionalColumn > 0);
    auto loc = pb::adopt(locationNew());
    if (base) {
        loc->description = base->description ? pbStringRetain(base->description) : nullptr;
        loc->path = base->path ? pbPathRetain(base->path) : nullptr;
    }
    // Counts from the base's line: 10 with an offset of 3 gives 13. With no base, or a base
    // without a line, counting starts at 1, so an offset of 0 means the first line.
    loc->line = base && base->line != -1 ? base->line : 1;
    // An overflow here is a broken precondition, unlike in the increment functions, which report
    // it by returning false.
    PB_ASSERT(PB_INT_ADD_OK( loc->line, lineOffset ));
    loc->line += lineOffset;
    // The base's own column is not carried over; -1 leaves the new location without one.
    loc->column = optionalColumn;
    return loc.release();
}

pbString *pbLocationDescription(pbLocation *loc)
{
    PB_ASSERT(loc);
    return loc->description ? pbStringRetain(loc->description) : nullptr;
}

PB_BOOL pbLocationHasDescription(pbLocation *loc)
{
    PB_ASSERT(loc);
    return loc->description != nullptr;
}

void pbLocationSetDescription(pbLocation **loc, pbString *description)
{
    PB_ASSERT(description);
    // The new reference is taken before the old one is released. If the caller passes the string
    // this location already holds, the release below could otherwise destroy it before it is
    // stored.
    auto keep = pb::retain(description);
    // Also asserts loc and *loc, which this setter does not check itself.
    makePrivate(loc);
    if ((*loc)->description) pbStringRelease((*loc)->description);
    (*loc)->description = keep.release();
}

void pbLocationDelDescription(pbLocation **loc)
{
    PB_ASSERT(loc);
    PB_ASSERT(*loc);
    // Leaving early spares a shared location a needless copy.
    if (!(*loc)->description) return;
    makePrivate(loc);
    if ((*loc)->description) pbStringRelease((*loc)->description);
    (*loc)->description = nullptr;
}

pbPath *pbLocationPath(pbLocation *loc)
{
    PB_ASSERT(loc);
    return loc->path ? pbPathRetain(loc->path) : nullptr;
}

PB_BOOL pbLocationHasPath(pbLocation *loc)
{
    PB_ASSERT(loc);
    return loc->path != nullptr;
}

void pbLocationSetPath(pbLocation **loc, pbPath *path)
{
    PB_ASSERT(path);
    // Retained first for the same reason as in pbLocationSetDescription: path may be the very
    // object released below.
    auto keep = pb::retain(path);
    makePrivate(loc);
    if ((*loc)->path) pbPathRelease((*loc)->path);
    (*loc)->path = keep.release();
}

void pbLocationDelPath(pbLocation **loc)
{
    PB_ASSERT(loc);
    PB_ASSERT(*loc);
    if (!(*loc)->path) return;
    makePrivate(loc);
    if ((*loc)->path) pbPathRelease((*loc)->path);
    (*loc)->path = nullptr;
}

PB_INT pbLocationLine(pbLocation *loc)
{
    PB_ASSERT(loc);
    return loc->line;
}

PB_BOOL pbLocationHasLine(pbLocation *loc)
{
    PB_ASSERT(loc);
    return loc->line != -1;
}

void pbLocationSetLine(pbLocation **loc, PB_INT line)
{
    // Zero and negative numbers are refused, which keeps -1 free to mean absent.
    PB_ASSERT(line > 0);
    makePrivate(loc);
    (*loc)->line = line;
}

// A stored column stays when the line goes. The text form then omits it, and it shows again once a
// line is set.
void pbLocationDelLine(pbLocation **loc)
{
    PB_ASSERT(loc);
    PB_ASSERT(*loc);
    if ((*loc)->line == -1) return;
    makePrivate(loc);
    (*loc)->line = -1;
}

PB_INT pbLocationColumn(pbLocation *loc)
{
    PB_ASSERT(loc);
    return loc->column;
}

PB_BOOL pbLocationHasColumn(pbLocation *loc)
{
    PB_ASSERT(loc);
    return loc->column != -1;
}

void pbLocationSetColumn(pbLocation **loc, PB_INT column)
{
    PB_ASSERT(column > 0);
    makePrivate(loc);
    (*loc)->column = column;
}

void pbLocationDelColumn(pbLocation **loc)
{
    PB_ASSERT(loc);
    PB_ASSERT(*loc);
    if ((*loc)->column == -1) return;
    makePrivate(loc);
    (*loc)->column = -1;
}

PB_BOOL pbLocationIncrementLine(pbLocation **loc, PB_INT increment)
{
    return addToPart(loc, &pbLocation::line, increment);
}

PB_BOOL pbLocationIncrementColumn(pbLocation **loc, PB_INT increment)
{
    return addToPart(loc, &pbLocation::column, increment);
}

}  // extern "C"
