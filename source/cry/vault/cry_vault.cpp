/* The identity vault: module state under one region, the update signal, and the vault file. The
   file is written braced, so a cut file is refused rather than read as an empty vault, and
   replaced whole with mode 0600, since it holds private keys in the clear. The backup is a second
   copy of the main file, written after it, for a main file damaged later. */
#include "cry/vault/cry_vault.h"
#include "cry/vault/cry_vault_private.h"

#include "cry/cry_module.h"
#include "cry/cry_private.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_region.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_store_encode.h"
#include "pb/base/pb_store_header.h"
#include "pb/io/pb_path_file.h"
#include "pb/io/pb_path_file_store.h"
#include "pb/runtime/pb_module.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "pb/sys/pb_abort.h"

namespace {

constexpr PB_INT kFileMode = 0600;
constexpr char kFileType[] = "CRY_VAULT";

/* Guards the three below. */
pbRegion *region = nullptr;
pbDict *items = nullptr;
pbSignal *updateSignal = nullptr;
bool halted = false;

pb::Ref<pbString> fileType() { return pb::adopt(pbStringCreateFromCstr(kFileType, -1)); }

/* Inside the region, held exclusively. */
void fireUpdate()
{
    pbSignalAssert(updateSignal);
    pb::replace(&updateSignal, pbSignalCreate());
}

/* Inside the region, held exclusively. */
void restoreItems(pbStore *store)
{
    pbDictClear(&items);
    auto array = pb::adopt(pbStoreStoreCstr(store, "items", -1));
    const PB_INT length = array ? pbStoreLength(array.get()) : 0;
    for (PB_INT i = 0; i < length; i++) {
        auto member = pb::adopt(pbStoreStoreAt(array.get(), i));
        auto item = pb::adopt(member ? cryVaultItemTryRestore(member.get()) : nullptr);
        if (!item) continue;
        auto identifier = pb::adopt(cryVaultItemIdentifier(item.get()));
        pbDictSetObjKey(&items, pbIdentifierObj(identifier.get()), cryVaultItemObj(item.get()));
    }
    fireUpdate();
}

/* Inside the region. */
pb::Ref<pbStore> storeItems()
{
    auto array = pb::adopt(pbStoreCreateArray());
    const PB_INT length = pbDictLength(items);
    for (PB_INT i = 0; i < length; i++) {
        auto item = pb::adopt(cryVaultItemFrom(pbDictValueAt(items, i)));
        auto store = pb::adopt(cryVaultItemStore(item.get(), PB_TRUE));
        pbStoreAppendStore(array.ptr(), store.get());
    }
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(store.ptr(), "items", -1, array.get());
    return store;
}

/* The store of a vault file: a regular file of bounded size that decodes whole, without a
   header or with the vault's. */
pb::Ref<pbStore> readFile(pbPath *path)
{
    pb::Ref<pbStoreHeader> header;
    auto store = pb::adopt(pbPathFileReadStore(path, header.ptr()));
    if (header && !pbStoreHeaderIsType(header.get(), fileType().get())) return {};
    return store;
}

pb::Ref<pbBuffer> encodeFile(pbStore *store)
{
    auto header = pb::adopt(pbStoreHeaderCreate(fileType().get()));
    auto version = pb::adopt(pbModuleVersion(cryModule()));
    pbStoreHeaderSetModuleVersion(header.ptr(), version.get());
    pbStoreHeaderGenerateInfo(header.ptr());
    return pb::adopt(pb___StoreEncodeBraced(store, header.get()));
}

}  // namespace

extern "C" {

void cry___VaultStartup(void)
{
    region = pbRegionCreate();
    items = pbDictCreate();
    updateSignal = pbSignalCreate();
    halted = false;
}

void cry___VaultHalt(void)
{
    pb::RegionGuard guard(region, true);
    halted = true;
    pbDictClear(&items);
    fireUpdate();
}

void cry___VaultShutdown(void)
{
    pb::replace(&region, nullptr);
    pb::replace(&items, nullptr);
    pb::replace(&updateSignal, nullptr);
}

void cry___VaultLoad(void) { (void)cry___VaultTryLoad(); }

pbPath *cry___VaultFilePath(PB_BOOL backup)
{
    auto paths = pb::adopt(pbRuntimePaths());
    auto path = pb::adopt(paths ? pbRuntimePathsPath(paths.get(), PB_RUNTIME_PATH_DATA) : nullptr);
    if (!path) return nullptr;
    pbPathAppendComponentFilenameCstr(path.ptr(), backup ? "cry_vault-backup.qjstore" : "cry_vault.qjstore", -1);
    return path.release();
}

PB_BOOL cry___VaultTryLoad(void)
{
    pb::RegionGuard guard(region, true);
    if (halted) return PB_FALSE;
    auto main = pb::adopt(cry___VaultFilePath(PB_FALSE));
    auto backup = pb::adopt(cry___VaultFilePath(PB_TRUE));
    if (!main || !backup) return PB_FALSE;
    auto store = readFile(main.get());
    if (!store) store = readFile(backup.get());
    if (!store) return PB_FALSE;
    restoreItems(store.get());
    return PB_TRUE;
}

PB_BOOL cry___VaultSave(void)
{
    pb::RegionGuard guard(region, true);
    if (halted) return PB_FALSE;
    auto main = pb::adopt(cry___VaultFilePath(PB_FALSE));
    auto backup = pb::adopt(cry___VaultFilePath(PB_TRUE));
    if (!main || !backup) return PB_FALSE;
    auto bytes = encodeFile(storeItems().get());
    if (!bytes) return PB_FALSE;
    // The main file is replaced whole or not at all, and nothing else has changed by then: a
    // failure leaves the last saved version loading.
    if (!pb___PathFileReplaceBufferWithMode(main.get(), bytes.get(), kFileMode)) return PB_FALSE;
    // A backup that could not take the new version would hold an older one than the main file.
    if (!pb___PathFileReplaceBufferWithMode(backup.get(), bytes.get(), kFileMode)) pbPathFileDelete(backup.get());
    return PB_TRUE;
}

pbStore *cry___VaultStore(void)
{
    pb::RegionGuard guard(region, false);
    return storeItems().release();
}

PB_BOOL cry___VaultTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    pb::RegionGuard guard(region, true);
    if (halted) return PB_FALSE;
    restoreItems(store);
    return PB_TRUE;
}

cryVaultItem *cryVaultItemByIdentifier(pbIdentifier *identifier)
{
    PB_ASSERT(identifier);
    pb::RegionGuard guard(region, false);
    return cryVaultItemFrom(pbDictObjKey(items, pbIdentifierObj(identifier)));
}

pbVector *cryVaultItemsVector(void)
{
    pb::RegionGuard guard(region, false);
    return pbDictValuesVector(items);
}

void cryVaultSetItem(cryVaultItem *item)
{
    PB_ASSERT(item);
    auto identifier = pb::adopt(cryVaultItemIdentifier(item));
    pb::RegionGuard guard(region, true);
    if (halted) return;
    pbDictSetObjKey(&items, pbIdentifierObj(identifier.get()), cryVaultItemObj(item));
    fireUpdate();
}

void cryVaultDelItem(pbIdentifier *identifier)
{
    PB_ASSERT(identifier);
    pb::RegionGuard guard(region, true);
    if (halted) return;
    pbDictDelObjKey(&items, pbIdentifierObj(identifier));
    fireUpdate();
}

void cryVaultUpdateAddSignalable(pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pb::RegionGuard guard(region, false);
    if (!halted) pbSignalAddSignalable(updateSignal, signalable);
}

void cryVaultUpdateDelSignalable(pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pb::RegionGuard guard(region, false);
    if (!halted) pbSignalDelSignalable(updateSignal, signalable);
}

}  // extern "C"
