/* The "packageInstall" parameters. Every text a setter takes is one the restore takes back, so
   whatever the store holds restores; the restore reads the keys in a fixed order and stops at
   the first that does not fit. */
#include "zna_admin/rexec/zna_admin_rexec_function_package_install_options.h"

#include "pb/base/pb_store_address.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Holds the parameters of a package installation as a reference-counted object and converts them
// to and from a store. Create is the one place where objects are built: the copy and the restore
// both go through it, so its checks hold for each new object. The restore tests the same
// conditions beforehand and answers null, where Create would assert. Setters take the address of
// the caller's pointer, because they write through makePrivate, which may put another object
// there. Only the product may be missing.
struct znaAdminRexecFunctionPackageInstallOptions {
    pbObj obj;
    pbString *fileName;
    PB_INT fileSize;
    pbString *initiator;
    pbString *product;
    pbString *signature;
};

namespace {

// Releases the four texts; the size is a plain number. The product may be null here.
void packageInstallOptionsFree(pbObj *obj)
{
    auto *options = znaAdminRexecFunctionPackageInstallOptionsFrom(obj);
    pb::replace(&options->fileName, nullptr);
    pb::replace(&options->initiator, nullptr);
    pb::replace(&options->product, nullptr);
    pb::replace(&options->signature, nullptr);
}

// Gives a setter an object it may write to, with CreateFrom as the way to copy one that is shared.
// Setters must write through the returned pointer, since *options may have changed.
znaAdminRexecFunctionPackageInstallOptions *makePrivate(znaAdminRexecFunctionPackageInstallOptions **options)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    return pb::makePrivate(options, znaAdminRexecFunctionPackageInstallOptionsCreateFrom);
}

/* A text value of one character or more, else null. */
pb::Ref<pbString> nonEmptyText(pbStore *store, const char *key)
{
    auto text = pb::adopt(pbStoreValueCstr(store, key, -1));
    // An empty text is treated like a missing key, because Create asserts on a length of zero for
    // the three texts read this way.
    if (text && pbStringLength(text.get()) == 0) return nullptr;
    return text;
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_REXEC_FUNCTION_PACKAGE_INSTALL_OPTIONS, znaAdminRexecFunctionPackageInstallOptions,
               znaAdminRexecFunctionPackageInstallOptions, packageInstallOptionsFree, nullptr, nullptr);

extern "C" {

znaAdminRexecFunctionPackageInstallOptions *znaAdminRexecFunctionPackageInstallOptionsCreate(
    pbString *fileName, PB_INT fileSize, pbString *signature, pbString *initiator, pbString *product)
{
    // The checks come before the object is made. A size of 0 is accepted and stands for a resource
    // already on the host, while the name, initiator and signature need at least one character.
    PB_ASSERT(fileName && pbStringLength( fileName ) > 0);
    PB_ASSERT(fileSize >= 0);
    PB_ASSERT(fileSize <= ZNA_ADMIN_REXEC_FUNCTION_PACKAGE_INSTALL_FILE_SIZE_MAX);
    PB_ASSERT(initiator && pbStringLength( initiator ) > 0);
    PB_ASSERT(signature && pbStringLength( signature ) > 0);
    auto *options = znaAdminRexecFunctionPackageInstallOptionsCreateObj();
    options->fileName = pbStringRetain(fileName);
    options->fileSize = fileSize;
    options->initiator = pbStringRetain(initiator);
    // Neither null nor an empty text is refused for the product, unlike the other three texts.
    if (product) options->product = pbStringRetain(product);
    options->signature = pbStringRetain(signature);
    return options;
}

znaAdminRexecFunctionPackageInstallOptions *znaAdminRexecFunctionPackageInstallOptionsCreateFrom(
    znaAdminRexecFunctionPackageInstallOptions *source)
{
    PB_ASSERT(source);
    // The copy shares the texts by taking new references. Signature, initiator and product have
    // the same type, so a swapped order would still compile.
    return znaAdminRexecFunctionPackageInstallOptionsCreate(source->fileName, source->fileSize, source->signature,
                                                            source->initiator, source->product);
}

pbStore *znaAdminRexecFunctionPackageInstallOptionsStore(znaAdminRexecFunctionPackageInstallOptions *options)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    // The store setters take the address of the store pointer, hence ptr() and not get().
    pbStoreSetValueCstr(store.ptr(), "fileName", -1, options->fileName);
    pbStoreSetValueIntCstr(store.ptr(), "fileSize", -1, options->fileSize);
    pbStoreSetValueCstr(store.ptr(), "initiator", -1, options->initiator);
    pbStoreSetValueCstr(store.ptr(), "signature", -1, options->signature);
    // A missing product writes no key at all, so the restore reads it back as null.
    if (options->product) pbStoreSetValueCstr(store.ptr(), "product", -1, options->product);
    // Hands the reference to the caller; without release the store would be dropped on return.
    return store.release();
}

znaAdminRexecFunctionPackageInstallOptions *znaAdminRexecFunctionPackageInstallOptionsTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto initiator = nonEmptyText(store, "initiator");
    if (!initiator) return nullptr;
    auto fileName = nonEmptyText(store, "fileName");
    if (!fileName) return nullptr;
    auto signature = nonEmptyText(store, "signature");
    if (!signature) return nullptr;
    // Read without the length check: an empty product is kept as an empty text and does not fail
    // the restore.
    auto product = pb::adopt(pbStoreValueCstr(store, "product", -1));
    // Starts outside the accepted range, so 0 can only come from the store and never from a value
    // left unset.
    PB_INT fileSize = -1;
    if (!pbStoreValueIntCstr(store, &fileSize, "fileSize", -1)) return nullptr;
    // Same limits as the asserts in Create, so a bad size from a store gives null and does not
    // reach them. For example, -1 is refused, while 0 and the maximum itself pass.
    if (fileSize < 0 || fileSize > ZNA_ADMIN_REXEC_FUNCTION_PACKAGE_INSTALL_FILE_SIZE_MAX) return nullptr;
    return znaAdminRexecFunctionPackageInstallOptionsCreate(fileName.get(), fileSize, signature.get(),
                                                            initiator.get(), product.get());
}

pbString *znaAdminRexecFunctionPackageInstallOptionsFileName(znaAdminRexecFunctionPackageInstallOptions *options)
{
    PB_ASSERT(options);
    return pbStringRetain(options->fileName);
}

void znaAdminRexecFunctionPackageInstallOptionsSetFileName(znaAdminRexecFunctionPackageInstallOptions **options,
                                                           pbString *name)
{
    PB_ASSERT(name);
    PB_ASSERT(pbStringLength( name ) > 0);
    // The new reference is taken before the old text is let go, so passing the name already held
    // works too.
    pb::replace(&makePrivate(options)->fileName, pbStringRetain(name));
}

PB_INT znaAdminRexecFunctionPackageInstallOptionsFileSize(znaAdminRexecFunctionPackageInstallOptions *options)
{
    PB_ASSERT(options);
    return options->fileSize;
}

void znaAdminRexecFunctionPackageInstallOptionsSetFileSize(znaAdminRexecFunctionPackageInstallOptions **options,
                                                           PB_INT size)
{
    // Stricter than Create, which also takes 0: options made for an upload of 4096 bytes cannot be
    // switched to a resource through this setter.
    PB_ASSERT(size > 0);
    PB_ASSERT(size <= ZNA_ADMIN_REXEC_FUNCTION_PACKAGE_INSTALL_FILE_SIZE_MAX);
    makePrivate(options)->fileSize = size;
}

pbString *znaAdminRexecFunctionPackageInstallOptionsSignature(znaAdminRexecFunctionPackageInstallOptions *options)
{
    PB_ASSERT(options);
    return pbStringRetain(options->signature);
}

void znaAdminRexecFunctionPackageInstallOptionsSetSignature(znaAdminRexecFunctionPackageInstallOptions **options,
                                                            pbString *signature)
{
    PB_ASSERT(signature);
    // An empty signature would be written to the store but refused by the restore, so it is
    // stopped here.
    PB_ASSERT(pbStringLength( signature ) > 0);
    pb::replace(&makePrivate(options)->signature, pbStringRetain(signature));
}

pbString *znaAdminRexecFunctionPackageInstallOptionsInitiator(znaAdminRexecFunctionPackageInstallOptions *options)
{
    PB_ASSERT(options);
    return pbStringRetain(options->initiator);
}

void znaAdminRexecFunctionPackageInstallOptionsSetInitiator(znaAdminRexecFunctionPackageInstallOptions **options,
                                                            pbString *initiator)
{
    PB_ASSERT(initiator);
    PB_ASSERT(pbStringLength( initiator ) > 0);
    // Writes to the private object, so other holders of a shared one keep their initiator.
    pb::replace(&makePrivate(options)->initiator, pbStringRetain(initiator));
}

pbString *znaAdminRexecFunctionPackageInstallOptionsProduct(znaAdminRexecFunctionPackageInstallOptions *options)
{
    PB_ASSERT(options);
    // The only text getter that can answer null; otherwise the caller owns the new reference.
    return options->product ? pbStringRetain(options->product) : nullptr;
}

PB_BOOL znaAdminRexecFunctionPackageInstallOptionsHasProduct(znaAdminRexecFunctionPackageInstallOptions *options)
{
    PB_ASSERT(options);
    // Tests the pointer and not the length, so an empty product counts as present.
    return PB_BOOL_FROM(options->product != nullptr);
}

void znaAdminRexecFunctionPackageInstallOptionsSetProduct(znaAdminRexecFunctionPackageInstallOptions **options,
                                                          pbString *product)
{
    // Null is not a way to clear the product; DelProduct does that. No length is asked for, in
    // line with the restore.
    PB_ASSERT(product);
    pb::replace(&makePrivate(options)->product, pbStringRetain(product));
}

void znaAdminRexecFunctionPackageInstallOptionsDelProduct(znaAdminRexecFunctionPackageInstallOptions **options)
{
    // Afterwards the store is written without a product key. Without a product set, the field
    // simply stays null.
    pb::replace(&makePrivate(options)->product, nullptr);
}

}  // extern "C"
