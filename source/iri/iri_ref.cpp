/* Reference resolution: the target's parts are chosen from the reference and the base, its path
   as a vector of segments, and the target is built from an empty string through the setters. */
#include "iri/iri_ref.h"

#include "iri/iri_gens.h"
#include "iri/iri_gens_private.h"
#include "iri/iri_path_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

using Str = pb::Ref<pbString>;
using Vec = pb::Ref<pbVector>;

struct Parts {
    Str scheme;
    Str authority;
    Vec path;
    Str query;
    Str fragment;
    bool pathAbsolute;

    explicit Parts(pbString *iri)
        : scheme(pb::adopt(iriGensScheme(iri))),
          authority(pb::adopt(iriGensAuthority(iri))),
          path(pb::adopt(iriGensPathVector(iri))),
          query(pb::adopt(iriGensQuery(iri))),
          fragment(pb::adopt(iriGensFragment(iri))),
          pathAbsolute(iriGensIsPathAbsolute(iri))
    {
    }
};

PB_INT segmentLength(pbVector *vec, PB_INT idx)
{
    auto segment = pb::adopt(pbStringFrom(pbVectorObjAt(vec, idx)));
    return pbStringLength(segment.get());
}

bool isDotSegment(pbVector *vec, PB_INT idx)
{
    auto segment = pb::adopt(pbStringFrom(pbVectorObjAt(vec, idx)));
    return pbStringEqualsCstr(segment.get(), ".", 1) || pbStringEqualsCstr(segment.get(), "..", 2);
}

/* Sets a part that may be present but empty: the empty value keeps its delimiter. */
void setKeepingEmpty(pbString **target, PB_INT part, pbString *value, PB_CHAR delimiter)
{
    if (pbStringLength(value) > 0) {
        iriGensSetPart(target, part, value);
        return;
    }
    PB_INT offset = 0;
    iri___PartLocate(*target, part, &offset, nullptr);
    pbStringInsertChar(target, offset, delimiter);
}

}  // namespace

extern "C" {

pbString *iriRefResolve(pbString *base, pbString *ref)
{
    PB_ASSERT(base);
    PB_ASSERT(ref);
    Parts b(base);
    Parts r(ref);

    Str scheme;
    Str authority;
    Vec path;
    Str query = r.query;
    bool absolute = true;
    bool removeDots = true;
    if (r.scheme) {
        scheme = r.scheme;
        authority = r.authority;
        path = r.path;
        absolute = r.pathAbsolute;
    } else if (r.authority) {
        scheme = b.scheme;
        authority = r.authority;
        path = r.path;
    } else if (pbVectorLength(r.path.get()) == 0) {
        scheme = b.scheme;
        authority = b.authority;
        path = b.path;
        absolute = false;
        removeDots = false;
        if (!query) query = b.query;
    } else if (r.pathAbsolute) {
        scheme = b.scheme;
        authority = b.authority;
        path = r.path;
    } else if (b.authority || pbVectorLength(b.path.get()) > 0) {
        scheme = b.scheme;
        authority = b.authority;
        path = b.path;
        if (pbVectorLength(path.get()) > 0) pbVectorDelTrailing(path.ptr(), 1);
        pbVectorAppend(path.ptr(), r.path.get());
        absolute = b.pathAbsolute || b.authority;
    } else {
        scheme = b.scheme;
        path = r.path;
    }

    // A reference that ends in a dot segment names a directory: its target keeps the final "/".
    bool trailing = false;
    if (removeDots) {
        const PB_INT refSegments = pbVectorLength(r.path.get());
        trailing = refSegments > 0 && isDotSegment(r.path.get(), refSegments - 1);
        iriPathVectorDelDotSegments(path.ptr());
    }
    // An absolute path whose dot segments took its root along still has one ("/../" is "/").
    const PB_INT count = pbVectorLength(path.get());
    const bool joinsEmpty = count == 0 || (count == 1 && segmentLength(path.get(), 0) == 0);
    if (absolute && joinsEmpty && (trailing || count > 0)) {
        path = pb::adopt(pbVectorCreate());
        pbVectorAppendStringCstr(path.ptr(), "", 0);
        pbVectorAppendStringCstr(path.ptr(), "", 0);
    }

    auto target = pb::adopt(pbStringCreate());
    if (scheme) iriGensSetScheme(target.ptr(), scheme.get());
    if (authority) {
        // "//" with nothing in it is still an authority ("file:///x").
        if (pbStringLength(authority.get()) > 0)
            iriGensSetAuthority(target.ptr(), authority.get());
        else
            iriGensEnsureAuthority(target.ptr());
    }
    iriGensSetPathVector(target.ptr(), path.get(), absolute, trailing);
    if (query) setKeepingEmpty(target.ptr(), IRI_GENS_PART_QUERY, query.get(), '?');
    if (r.fragment) setKeepingEmpty(target.ptr(), IRI_GENS_PART_FRAGMENT, r.fragment.get(), '#');
    return target.release();
}

}  // extern "C"
