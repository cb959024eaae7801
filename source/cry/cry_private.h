/* What the files of the cry library share and nothing outside it may bind to: the hooks of the
   module's components and the update family of its streaming objects. Hidden, each hook binds
   inside the library when it is linked; weak, a component whose code is not built yet is skipped. */
#pragma once

#include <stdint.h>

#include "pb/base/pb_buffer.h"
#include "pb/runtime/pb_component.h"
#include "pb/runtime/pb_obj.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_types.h"

/* Every component of the module, in start-up order (pb_component.h). Nothing stops in the
   module's shutdown: the tables and globals go in shutdown-wait, once the runtime has waited for
   the module's objects, and the trust store and the vault halt first. The vault file is loaded
   last, after the X.509 stack backend is registered, and has nothing to stop. */
#define CRY___MODULE_COMPONENTS(X)                                                                 \
    X(AesMode, WAIT) X(AesOperation, WAIT) X(HashAlgorithm, WAIT) X(PkeyEcNamedCurve, WAIT)        \
    X(PkeyType, WAIT) X(UuidStringFlags, WAIT) X(UuidVariant, WAIT) X(UuidVersion, WAIT)           \
    X(VaultItemType, WAIT) X(Vault, HALT_WAIT) X(X509System, HALT_WAIT)                            \
    X(X509StackIdentityMode, WAIT) X(X509StackTrustMode, WAIT) X(X509PolicyFlags, WAIT)            \
    X(X509ExtendedKeyUsage, WAIT) X(X509KeyUsage, WAIT) X(X509NetscapeCertType, WAIT)              \
    X(X509SanType, WAIT) X(X509TNAuthListEntryType, WAIT) X(X509StackCs, WAIT) X(VaultLoad, ONCE)

#define CRY___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(cry, name, phase)

PB_EXTERN_C_BEGIN
CRY___MODULE_COMPONENTS(CRY___COMPONENT_HOOKS)
PB_EXTERN_C_END

namespace cry {

/* Another reference to an optional object. */
template <class T>
T *retained(T *obj)
{
    return obj ? (T *)pbObjRetain((pbObj *)obj) : nullptr;
}

/* The object compare of two optional objects of one sort; an absent one sorts first. */
inline PB_INT compareOptional(void *a, void *b)
{
    if (!a || !b) return (a != nullptr) - (b != nullptr);
    return pbObjCompare((pbObj *)a, (pbObj *)b);
}

/* The most bytes one call of an OpenSSL update function is given. */
inline constexpr PB_INT kUpdatePiece = 1048576;

/* The update family of a streaming object (digest, MAC, signer, verifier): whole buffers, ranges
   and single bytes, all checked here and fed to feed(obj, data, byteCount) in pieces of at most
   kUpdatePiece bytes. T has a member final, set once the object is finished; feeding it after
   that is a programming error. */
template <class T, void (*feed)(T *obj, const uint8_t *data, PB_INT byteCount)>
struct Updates {
    static void bytes(T *obj, const void *bytes, PB_INT byteCount)
    {
        PB_ASSERT(obj);
        PB_ASSERT(!obj->final);
        PB_ASSERT(byteCount >= 0);
        PB_ASSERT(bytes || byteCount == 0);
        const uint8_t *data = (const uint8_t *)bytes;
        while (byteCount > 0) {
            const PB_INT piece = byteCount < kUpdatePiece ? byteCount : kUpdatePiece;
            feed(obj, data, piece);
            data += piece;
            byteCount -= piece;
        }
    }

    static void buffer(T *obj, pbBuffer *buffer)
    {
        PB_ASSERT(buffer);
        bytes(obj, pbBufferBacking(buffer), pbBufferLength(buffer));
    }

    static void inner(T *obj, pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount)
    {
        checkRange(buffer, byteOffset, byteCount);
        bytes(obj, at(buffer, byteOffset), byteCount);
    }

    /* Everything but the range: the bytes before it, then the bytes after it. */
    static void outer(T *obj, pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount)
    {
        checkRange(buffer, byteOffset, byteCount);
        const PB_INT end = byteOffset + byteCount;
        bytes(obj, at(buffer, 0), byteOffset);
        bytes(obj, at(buffer, end), pbBufferLength(buffer) - end);
    }

    static void leading(T *obj, pbBuffer *buffer, PB_INT byteCount) { inner(obj, buffer, 0, byteCount); }

    static void trailing(T *obj, pbBuffer *buffer, PB_INT byteCount)
    {
        PB_ASSERT(buffer);
        PB_ASSERT(byteCount >= 0 && byteCount <= pbBufferLength( buffer ));
        inner(obj, buffer, pbBufferLength(buffer) - byteCount, byteCount);
    }

    static void byte(T *obj, PB_INT value)
    {
        const uint8_t b = (uint8_t)value;
        bytes(obj, &b, 1);
    }

private:
    static void checkRange(pbBuffer *buffer, PB_INT byteOffset, PB_INT byteCount)
    {
        PB_ASSERT(buffer);
        PB_ASSERT(byteOffset >= 0);
        PB_ASSERT(byteCount >= 0);
        PB_ASSERT(PB_INT_ADD_OK( byteOffset, byteCount ));
        PB_ASSERT(byteOffset + byteCount <= pbBufferLength( buffer ));
    }

    /* An empty buffer has no backing: no offset is taken from null. */
    static const uint8_t *at(pbBuffer *buffer, PB_INT byteOffset)
    {
        const uint8_t *backing = pbBufferBacking(buffer);
        return backing ? backing + byteOffset : nullptr;
    }
};

}  // namespace cry
