/* What the certificate and CRL types share: one libcrypto object with the PEM block libcrypto
   writes for it, made once at creation, through which the value compares, stores and prints. */
#pragma once

#include <openssl/bio.h>
#include <openssl/err.h>

#include <algorithm>
#include <initializer_list>
#include <type_traits>

#include "cry/base/cry_pem.h"
#include "cry/base/cry_pem_private.h"
#include "cry/pkey/cry_pkey_key_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_mem.h"

namespace cry::x509 {

/* The block a PEM writer makes of o, built from o's DER without the Base64 text: that text,
   written to a BIO and parsed back line by line, added a sixth to reading a certificate from DER,
   and for a CRL of 10^5 entries it was megabytes copied several times into fresh memory, whose
   first touch took most of the time. Null when encode fails. */
template <class O, int (*encode)(const O *, unsigned char **)>
cryPem *pemFromDer(O *o, const char *label)
{
    const int length = encode(o, nullptr);
    if (length <= 0) return nullptr;
    auto *bytes = (unsigned char *)pbMemAlloc(length);
    unsigned char *end = bytes;
    if (encode(o, &end) != length) {
        pbMemFree(bytes);
        return nullptr;
    }
    auto data = pb::adopt(pbBufferCreateFromBytesUse(bytes, length));
    auto text = pb::adopt(pbStringCreateFromCstr(label, -1));
    auto pem = pb::adopt(cryPemCreate());
    cryPemSetLabel(pem.ptr(), text.get());
    cryPemSetData(pem.ptr(), data.get());
    return pem.release();
}

/* The object a PEM reader makes of a block with one of labels, decoded from the block's own bytes:
   making its Base64 text for the reader to parse back cost more than the decoding. As the reader
   does, the bytes are decoded as far as the object goes. Null when the label differs or the bytes
   do not decode. */
template <class O, O *(*decode)(O **, const unsigned char **, long)>
O *derOfPem(cryPem *pem, std::initializer_list<const char *> labels)
{
    auto label = pb::adopt(cryPemLabel(pem));
    if (std::none_of(labels.begin(), labels.end(),
                     [&](const char *ok) { return pbStringEqualsCstr(label.get(), ok, -1); }))
        return nullptr;
    auto data = pb::adopt(cryPemData(pem));
    const unsigned char *bytes = pbBufferBacking(data.get());
    O *o = bytes ? decode(nullptr, &bytes, (long)pbBufferLength(data.get())) : nullptr;
    if (!o) ERR_clear_error();
    return o;
}

/* The object functions of a value type T whose members pem (cryPem *) and the libcrypto object
   (field) are set together. createObj is the type's typed create; write either makes the
   object's block (cryPem *(O *), null on failure) or puts its PEM text into a BIO (int (BIO *,
   O *), 1 on success); read takes one from a block (derOfPem), dup duplicates one and destroy
   frees one. */
template <class T, class O, T *(*createObj)(), O *T::*field, auto write, O *(*read)(cryPem *), O *(*dup)(O *),
          void (*destroy)(O *)>
struct PemObject {
    /* The one constructor: takes over o in every case, which the value frees with itself. */
    static T *use(O *o)
    {
        PB_ASSERT(o);
        auto value = pb::adopt(createObj());
        value.get()->*field = o;
        if constexpr (std::is_invocable_r_v<cryPem *, decltype(write), O *>) {
            value.get()->pem = write(o);
        } else {
            cry::pkey::Bio bio = cry::pkey::memoryBio();
            if (write(bio.get(), o) != 1) return nullptr;
            value.get()->pem = cry___PemTryDecodeFromBio(bio.get());
        }
        if (!value.get()->pem) return nullptr;
        return value.release();
    }

    static T *copy(O *o)
    {
        PB_ASSERT(o);
        O *duplicate = dup(o);
        return duplicate ? use(duplicate) : nullptr;
    }

    static O *peek(T *value)
    {
        PB_ASSERT(value);
        return value->*field;
    }

    static T *fromPem(cryPem *pem)
    {
        PB_ASSERT(pem);
        O *o = read(pem);
        return o ? use(o) : nullptr;
    }

    static cryPem *pem(T *value)
    {
        PB_ASSERT(value);
        return cryPemRetain(value->pem);
    }

    static pbStore *store(T *value)
    {
        PB_ASSERT(value);
        return cryPemStore(value->pem);
    }

    static T *restore(pbStore *store)
    {
        PB_ASSERT(store);
        auto pem = pb::adopt(cryPemTryRestore(store));
        return pem ? fromPem(pem.get()) : nullptr;
    }

    /* A value without a block (one whose creation failed half-way) sorts first. */
    static PB_INT compare(T *a, T *b)
    {
        if (!a->pem || !b->pem) return (a->pem != nullptr) - (b->pem != nullptr);
        return cryPemCompare(a->pem, b->pem);
    }

    /* The members of a value being freed; creation may have stopped before either was set. */
    static void clear(T *value)
    {
        if (value->pem) cryPemRelease(value->pem);
        value->pem = nullptr;
        if (value->*field) destroy(value->*field);
        value->*field = nullptr;
    }
};

}  // namespace cry::x509
