/* File names: the last path segment, edited through the path vector or the path text. */
#include "iri/iri_file_name.h"

#include "iri/iri_gens.h"
#include "iri/iri_skip_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

bool isWholeSegment(pbString *text)
{
    const PB_INT length = pbStringLength(text);
    // The recogniser must consume the whole text: "a/b" stops after 1 of 3 characters and fails,
    // while the empty text gives 0 == 0 and passes.
    return iri::skipIsegment(pbStringBacking(text), length) == length;
}

pb::Ref<pbString> lastSegment(pbVector *vec)
{
    // The vector must not be empty, since its length 0 would ask for index -1; callers check or
    // add a segment first. The caller gets a reference of its own.
    return pb::adopt(pbStringFrom(pbVectorObjAt(vec, pbVectorLength(vec) - 1)));
}

void appendSuffix(pbString **iri, pbString *suffix, bool unlessPresent)
{
    PB_ASSERT(iri);
    PB_ASSERT(*iri);
    PB_ASSERT(suffix);
    PB_ASSERT(iriFileNameSuffixOk( suffix ));
    // Working on the path text is enough: a suffix holds no "/", so it can only extend the last
    // segment. "/a/b" with ".txt" gives "/a/b.txt", and "/a/" gives "/a/.txt".
    auto path = pb::adopt(iriGensPath(*iri));
    if (!path) path = pb::adopt(pbStringCreate());
    if (unlessPresent && pbStringEndsWith(path.get(), suffix)) return;
    pbStringAppend(path.ptr(), suffix);
    iriGensSetPath(iri, path.get());
}

void prependPrefix(pbString **iri, pbString *prefix, bool unlessPresent)
{
    PB_ASSERT(iri);
    PB_ASSERT(*iri);
    PB_ASSERT(prefix);
    PB_ASSERT(iriFileNameSuffixOk( prefix ));
    auto vec = pb::adopt(iriGensPathVector(*iri));
    // Without a path there is no last segment to take; an empty one makes the prefix itself the
    // file name.
    if (pbVectorLength(vec.get()) == 0) pbVectorAppendStringCstr(vec.ptr(), "", 0);
    auto name = lastSegment(vec.get());
    if (unlessPresent && pbStringBeginsWith(name.get(), prefix)) return;
    pbStringPrepend(name.ptr(), prefix);
    // pbStringPrepend works through the address of the reference and can put another string there,
    // so the new name is stored back into the vector.
    pbVectorSetStringAt(vec.ptr(), pbVectorLength(vec.get()) - 1, name.get());
    // Both flags are false because the vector already carries the outer slashes as empty segments:
    // "/a" is "", "a" and joins back to "/a".
    iriGensSetPathVector(iri, vec.get(), PB_FALSE, PB_FALSE);
}

}  // namespace

extern "C" {

pbString *iriFileName(pbString *iri)
{
    PB_ASSERT(iri);
    auto vec = pb::adopt(iriGensPathVector(iri));
    if (pbVectorLength(vec.get()) == 0) return nullptr;
    auto name = lastSegment(vec.get());
    // A path such as "/a/" splits into "", "a", "", so its last segment is empty and counts as no
    // file name. The caller owns a returned name.
    return pbStringLength(name.get()) > 0 ? name.release() : nullptr;
}

void iriFileNameDel(pbString **iri)
{
    PB_ASSERT(iri);
    PB_ASSERT(*iri);
    auto vec = pb::adopt(iriGensPathVector(*iri));
    // "/a/b" loses "b" and is joined as "/a", to which the trailing flag adds the "/". For "/a/"
    // it is the empty last segment that goes, so the path comes back unchanged.
    if (pbVectorLength(vec.get()) > 0) pbVectorDelTrailing(vec.ptr(), 1);
    iriGensSetPathVector(iri, vec.get(), PB_FALSE, PB_TRUE);
}

void iriFileNameSet(pbString **iri, pbString *fileName)
{
    PB_ASSERT(iri);
    PB_ASSERT(*iri);
    PB_ASSERT(fileName);
    PB_ASSERT(iriFileNameOk( fileName ));
    auto vec = pb::adopt(iriGensPathVector(*iri));
    // The last segment is dropped even when empty, so "/a/b" and "/a/" both become "/a/c" for the
    // name "c". Without a path the name becomes the only segment.
    if (pbVectorLength(vec.get()) > 0) pbVectorDelTrailing(vec.ptr(), 1);
    pbVectorAppendString(vec.ptr(), fileName);
    iriGensSetPathVector(iri, vec.get(), PB_FALSE, PB_FALSE);
}

// The Set form can be repeated without effect: "a.txt" keeps one ".txt". The Append form below
// adds it each time and gives "a.txt.txt".
void iriFileNameSetSuffix(pbString **iri, pbString *suffix) { appendSuffix(iri, suffix, true); }
void iriFileNameAppendSuffix(pbString **iri, pbString *suffix) { appendSuffix(iri, suffix, false); }
// As with suffixes, Set leaves a name that already begins with the prefix alone, and Prepend adds
// it regardless.
void iriFileNameSetPrefix(pbString **iri, pbString *prefix) { prependPrefix(iri, prefix, true); }
void iriFileNamePrependPrefix(pbString **iri, pbString *prefix) { prependPrefix(iri, prefix, false); }

PB_BOOL iriFileNameOk(pbString *fileName)
{
    PB_ASSERT(fileName);
    return isWholeSegment(fileName);
}

PB_BOOL iriFileNameSuffixOk(pbString *suffix)
{
    PB_ASSERT(suffix);
    return isWholeSegment(suffix);
}

PB_BOOL iriFileNamePrefixOk(pbString *prefix)
{
    PB_ASSERT(prefix);
    return isWholeSegment(prefix);
}

void iriFileNameSetCstr(pbString **iri, const char *text, PB_INT length)
{
    // The string made from the text is released when the statement ends, after the call has
    // returned; the text forms below work the same way.
    iriFileNameSet(iri, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

void iriFileNameSetWcstr(pbString **iri, const PB_CHAR *text, PB_INT length)
{
    iriFileNameSet(iri, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

void iriFileNameSetSuffixCstr(pbString **iri, const char *text, PB_INT length)
{
    iriFileNameSetSuffix(iri, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

void iriFileNameSetSuffixWcstr(pbString **iri, const PB_CHAR *text, PB_INT length)
{
    iriFileNameSetSuffix(iri, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

void iriFileNameAppendSuffixCstr(pbString **iri, const char *text, PB_INT length)
{
    iriFileNameAppendSuffix(iri, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

void iriFileNameAppendSuffixWcstr(pbString **iri, const PB_CHAR *text, PB_INT length)
{
    iriFileNameAppendSuffix(iri, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

void iriFileNameSetPrefixCstr(pbString **iri, const char *text, PB_INT length)
{
    iriFileNameSetPrefix(iri, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

void iriFileNameSetPrefixWcstr(pbString **iri, const PB_CHAR *text, PB_INT length)
{
    iriFileNameSetPrefix(iri, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

void iriFileNamePrependPrefixCstr(pbString **iri, const char *text, PB_INT length)
{
    iriFileNamePrependPrefix(iri, pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

void iriFileNamePrependPrefixWcstr(pbString **iri, const PB_CHAR *text, PB_INT length)
{
    iriFileNamePrependPrefix(iri, pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

// The setters assert that their text is valid, so a caller with unchecked text asks one of these
// Ok forms first; they answer false instead of asserting.
PB_BOOL iriFileNameOkCstr(const char *text, PB_INT length)
{
    return iriFileNameOk(pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

PB_BOOL iriFileNameOkWcstr(const PB_CHAR *text, PB_INT length)
{
    return iriFileNameOk(pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

PB_BOOL iriFileNameSuffixOkCstr(const char *text, PB_INT length)
{
    return iriFileNameSuffixOk(pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

PB_BOOL iriFileNameSuffixOkWcstr(const PB_CHAR *text, PB_INT length)
{
    return iriFileNameSuffixOk(pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

PB_BOOL iriFileNamePrefixOkCstr(const char *text, PB_INT length)
{
    return iriFileNamePrefixOk(pb::adopt(pbStringCreateFromCstr(text, length)).get());
}

PB_BOOL iriFileNamePrefixOkWcstr(const PB_CHAR *text, PB_INT length)
{
    return iriFileNamePrefixOk(pb::adopt(pbStringCreateFromWcstr(text, length)).get());
}

}  // extern "C"
