/* What the private and the public key types share: one libcrypto key with the PEM block libcrypto
   writes for it, and the memory BIOs that carry the text both ways. */
#pragma once

#include <openssl/evp.h>

#include <memory>

#include "cry/base/cry_pem.h"
#include "cry/pkey/cry_pkey_info_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace cry::pkey {

/* The members of both key objects: pkey always set; pem set with it, or for a key made by
   adoptGenerated null until block first makes it. */
struct Key {
    cryPem *pem;
    EVP_PKEY *pkey;
};

using Writer = int (*)(BIO *bio, EVP_PKEY *pkey);
using Reader = EVP_PKEY *(*)(BIO *bio);

void freeKey(Key *key);
/* The key's block, made with write on first use when it is not there yet; the one way every
   reader gets at it. Safe from several threads: one block wins, the others are dropped. */
cryPem *block(Key &key, Writer write);
PB_INT compare(Key &a, Key &b, Writer write);

struct BioFree {
    void operator()(BIO *bio) const;
};
using Bio = std::unique_ptr<BIO, BioFree>;

/* An empty memory BIO that reports end of data, not "retry", when read empty; aborts when none
   can be made. */
Bio memoryBio();

/* Takes over pkey (key->pkey holds it from here, also on failure) and sets key->pem to the block
   write makes of it; false when that fails. */
bool take(Key *key, EVP_PKEY *pkey, Writer write);
/* The key read from the block's text; null when read fails. */
EVP_PKEY *read(cryPem *pem, Reader read);
/* The public half of pkey, written and read back as a SubjectPublicKeyInfo block; null on failure. */
EVP_PKEY *publicHalf(EVP_PKEY *pkey);

/* The libcrypto pass phrase callback that answers nothing: a null callback would prompt on the
   terminal or read standard input. */
int noPassPhrase(char *buf, int size, int rwflag, void *u);

/* The functions of a key type T (an object whose member key is a Key) that makes its block with
   write and reads one with readKey, a block admit allows; createObj is the type's typed create. */
template <class T, T *(*createObj)(), Writer write, Reader readKey, bool (*admit)(cryPem *pem) = nullptr>
struct Type {
    static T *use(EVP_PKEY *pkey)
    {
        PB_ASSERT(pkey);
        auto key = pb::adopt(createObj());
        if (!take(&key.get()->key, pkey, write)) return nullptr;
        return key.release();
    }

    /* Takes over a key libcrypto has just generated, whose block is made on first use: writing
       it costs twice the generation of a P-256 key, and many such keys are never written. */
    static T *adoptGenerated(EVP_PKEY *pkey)
    {
        PB_ASSERT(pkey);
        T *key = createObj();
        key->key.pkey = pkey;
        return key;
    }

    static T *upRef(EVP_PKEY *pkey)
    {
        PB_ASSERT(pkey);
        if (EVP_PKEY_up_ref(pkey) != 1) return nullptr;
        return use(pkey);
    }

    static T *copy(EVP_PKEY *pkey)
    {
        PB_ASSERT(pkey);
        EVP_PKEY *copy = EVP_PKEY_dup(pkey);
        return copy ? use(copy) : nullptr;
    }

    static EVP_PKEY *peek(T *key)
    {
        PB_ASSERT(key);
        return key->key.pkey;
    }

    static T *fromPem(cryPem *pem)
    {
        PB_ASSERT(pem);
        if constexpr (admit != nullptr)
            if (!admit(pem)) return nullptr;
        EVP_PKEY *pkey = read(pem, readKey);
        return pkey ? use(pkey) : nullptr;
    }

    static cryPem *pem(T *key)
    {
        PB_ASSERT(key);
        return cryPemRetain(block(key->key, write));
    }

    static pbStore *store(T *key)
    {
        PB_ASSERT(key);
        return cryPemStore(block(key->key, write));
    }

    static T *restore(pbStore *store)
    {
        auto pem = pb::adopt(cryPemTryRestore(store));
        return pem ? fromPem(pem.get()) : nullptr;
    }

    static cryPkeyInfo *info(T *key) { return cry___PkeyInfoCreateFromOpensslEvpPkey(peek(key)); }
};

}  // namespace cry::pkey
