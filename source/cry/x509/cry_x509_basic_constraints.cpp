/* Basic constraints: the value, its store form and the conversion from libcrypto. */
#include "cry/x509/cry_x509_basic_constraints.h"
#include "cry/x509/cry_x509_basic_constraints_private.h"

#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_ref.h"

// Holds a CA flag and an optional path length as one value, in which -1 stands for no path length
// and 0 is a real limit. The setters go through pb::makePrivate with
// cryX509BasicConstraintsCreateFrom, so a change reaches the caller's variable and not other
// holders of the same value. Restoring from a store and converting from libcrypto both start from
// cryX509BasicConstraintsCreate, so whatever they cannot read keeps its default.
struct cryX509BasicConstraints {
    pbObj obj;
    PB_BOOL ca;
    PB_INT pathlen;
};

namespace {

pbString *basicConstraintsToString(pbObj *obj)
{
    auto *bc = (cryX509BasicConstraints *)obj;
    return pbStringCreateFromFormatCstr("ca=%b pathlen=%i", -1, bc->ca, bc->pathlen);
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY_X509_BASIC_CONSTRAINTS, cryX509BasicConstraints, cryX509BasicConstraints, nullptr, nullptr,
               basicConstraintsToString);

extern "C" {

cryX509BasicConstraints *cryX509BasicConstraintsCreate(void)
{
    cryX509BasicConstraints *bc = cryX509BasicConstraintsCreateObj();
    // Absence has to be set explicitly, since 0 would count as a present limit that allows no
    // intermediate certificate.
    bc->pathlen = -1;
    return bc;
}

cryX509BasicConstraints *cryX509BasicConstraintsCreateFrom(cryX509BasicConstraints *source)
{
    PB_ASSERT(source);
    cryX509BasicConstraints *bc = cryX509BasicConstraintsCreateObj();
    bc->ca = source->ca;
    bc->pathlen = source->pathlen;
    return bc;
}

PB_BOOL cryX509BasicConstraintsCA(cryX509BasicConstraints *bc)
{
    PB_ASSERT(bc);
    return bc->ca;
}

void cryX509BasicConstraintsSetCA(cryX509BasicConstraints **bc, PB_BOOL ca)
{
    PB_ASSERT(bc);
    PB_ASSERT(*bc);
    // Any non-zero argument is stored as PB_TRUE, so the field holds one of two values.
    pb::makePrivate(bc, cryX509BasicConstraintsCreateFrom)->ca = ca ? PB_TRUE : PB_FALSE;
}

PB_INT cryX509BasicConstraintsPathlen(cryX509BasicConstraints *bc)
{
    PB_ASSERT(bc);
    return bc->pathlen;
}

PB_BOOL cryX509BasicConstraintsHasPathlen(cryX509BasicConstraints *bc)
{
    PB_ASSERT(bc);
    return bc->pathlen >= 0;
}

void cryX509BasicConstraintsSetPathlen(cryX509BasicConstraints **bc, PB_INT pathlen)
{
    PB_ASSERT(bc);
    PB_ASSERT(*bc);
    PB_ASSERT(pathlen >= 0);
    pb::makePrivate(bc, cryX509BasicConstraintsCreateFrom)->pathlen = pathlen;
}

void cryX509BasicConstraintsDelPathlen(cryX509BasicConstraints **bc)
{
    PB_ASSERT(bc);
    PB_ASSERT(*bc);
    pb::makePrivate(bc, cryX509BasicConstraintsCreateFrom)->pathlen = -1;
}

pbStore *cryX509BasicConstraintsStore(cryX509BasicConstraints *bc)
{
    PB_ASSERT(bc);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueBoolCstr(store.ptr(), "ca", -1, bc->ca);
    // An absent length is left out rather than written as -1; restoring such a store yields -1
    // again from the default.
    if (bc->pathlen >= 0) pbStoreSetValueIntCstr(store.ptr(), "pathlen", -1, bc->pathlen);
    return store.release();
}

cryX509BasicConstraints *cryX509BasicConstraintsRestore(pbStore *store)
{
    PB_ASSERT(store);
    cryX509BasicConstraints *bc = cryX509BasicConstraintsCreate();
    PB_BOOL ca;
    if (pbStoreValueBoolCstr(store, &ca, "ca", -1)) bc->ca = ca;
    PB_INT pathlen;
    // A stored -5 is read but fails the range test, so the length stays -1 and the CA flag read
    // above is kept.
    if (pbStoreValueIntCstr(store, &pathlen, "pathlen", -1) && pathlen >= 0) bc->pathlen = pathlen;
    return bc;
}

cryX509BasicConstraints *cry___X509BasicConstraintsCreateFromOpensslBasicConstraints(const BASIC_CONSTRAINTS *bcons)
{
    PB_ASSERT(bcons);
    cryX509BasicConstraints *bc = cryX509BasicConstraintsCreate();
    // The comparison reduces libcrypto's int, which may be any non-zero number for true, to a
    // plain truth value.
    bc->ca = bcons->ca != 0;
    int64_t pathlen;
    if (bcons->pathlen && ASN1_INTEGER_get_int64(&pathlen, bcons->pathlen) == 1 && pathlen >= 0) bc->pathlen = pathlen;
    return bc;
}

}  // extern "C"
