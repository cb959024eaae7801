/* The core of both key types: the canonical PEM block of a libcrypto key and the way back. */
#include "cry/pkey/cry_pkey_key_private.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <atomic>

#include "cry/base/cry_pem_private.h"
#include "pb/runtime/pb_ref.h"

namespace cry::pkey {

void freeKey(Key *key)
{
    // A failed Use leaves the block unset.
    if (key->pem) cryPemRelease(key->pem);
    EVP_PKEY_free(key->pkey);
}

namespace {

cryPem *writeBlock(EVP_PKEY *pkey, Writer write)
{
    Bio bio = memoryBio();
    if (write(bio.get(), pkey) != 1) return nullptr;
    return cry___PemTryDecodeFromBio(bio.get());
}

}  // namespace

cryPem *block(Key &key, Writer write)
{
    std::atomic_ref<cryPem *> pem(key.pem);
    cryPem *made = pem.load(std::memory_order_acquire);
    if (made) return made;
    // Only generated keys come here, which libcrypto always writes unless it runs out of memory.
    made = writeBlock(key.pkey, write);
    if (!made) PB_ABORT_MSG("cry: no PEM block for a generated key");
    cryPem *expected = nullptr;
    if (pem.compare_exchange_strong(expected, made, std::memory_order_acq_rel, std::memory_order_acquire)) return made;
    cryPemRelease(made);
    return expected;
}

PB_INT compare(Key &a, Key &b, Writer write) { return cryPemCompare(block(a, write), block(b, write)); }

void BioFree::operator()(BIO *bio) const { BIO_free(bio); }

Bio memoryBio()
{
    Bio bio(BIO_new(BIO_s_mem()));
    PB_ASSERT(bio);
    BIO_set_mem_eof_return(bio.get(), 0);
    return bio;
}

bool take(Key *key, EVP_PKEY *pkey, Writer write)
{
    PB_ASSERT(pkey);
    key->pkey = pkey;
    key->pem = writeBlock(pkey, write);
    return key->pem != nullptr;
}

EVP_PKEY *read(cryPem *pem, Reader read)
{
    PB_ASSERT(pem);
    Bio bio = memoryBio();
    if (!cry___PemEncodeToBio(pem, bio.get())) return nullptr;
    return read(bio.get());
}

EVP_PKEY *publicHalf(EVP_PKEY *pkey)
{
    PB_ASSERT(pkey);
    Bio bio = memoryBio();
    if (PEM_write_bio_PUBKEY(bio.get(), pkey) != 1) return nullptr;
    return PEM_read_bio_PUBKEY(bio.get(), nullptr, noPassPhrase, nullptr);
}

int noPassPhrase(char *, int, int, void *) { return 0; }

}  // namespace cry::pkey
