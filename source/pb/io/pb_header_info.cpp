/* Header information: parts, checks, and the store form. */
#include "pb/io/pb_header_info.h"
#include "pb/io/pb_header_info_private.h"

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_version.h"

// Keeps five optional parts describing the writing product, with null meaning unset, and converts
// them to and from a store. Each edit first makes the caller's object private, then swaps one
// field, so other holders of the old object see no change. Texts are checked by the same three
// functions in two places: setters assert on them, while restoring turns a failed check into a
// null result. A further part would have to be added to the free, copy, store and restore
// functions alike.
PB_TYPE_CREATE_DECLARE(pbHeaderInfo, pbHeaderInfo);

namespace {

template <class T>
void drop(T *&p)
{
    if (p) pbObjRelease(reinterpret_cast<pbObj *>(p));
    p = nullptr;
}

// Gives a field or a caller its own reference; an unset part passes through as null.
template <class T>
T *retained(T *p)
{
    if (p) pbObjRetain(reinterpret_cast<pbObj *>(p));
    return p;
}

void infoFree(pbObj *obj)
{
    auto *info = (pbHeaderInfo *)obj;
    drop(info->productName);
    drop(info->productFriendlyName);
    drop(info->productVersion);
    drop(info->productBuildTime);
    drop(info->generateTime);
}

bool lower(PB_CHAR c) { return c >= 'a' && c <= 'z'; }
bool digit(PB_CHAR c) { return c >= '0' && c <= '9'; }
bool alnum(PB_CHAR c) { return lower(c) || digit(c) || (c >= 'A' && c <= 'Z'); }

/* Private before an edit; the slot's fields then change in place. */
pbHeaderInfo *editable(pbHeaderInfo **info)
{
    PB_ASSERT(info);
    PB_ASSERT(*info);
    // May put a copy in the caller's slot, so the pointer is read again from the slot afterwards
    // and an earlier one must not be reused.
    pb::makePrivate(info, pbHeaderInfoCreateFrom);
    return *info;
}

// Retains the new value before releasing the old one, so setting the object a field already holds
// cannot free it midway. A null value clears the field.
template <class T>
void put(T *&field, T *value)
{
    T *old = field;
    field = retained(value);
    if (old) pbObjRelease(reinterpret_cast<pbObj *>(old));
}

// An unset part writes no key at all, which restoring reads as unset again.
void storeText(pbStore **store, const char *key, pbString *text)
{
    if (text) pbStoreSetValueCstr(store, key, -1, text);
}

void storeTime(pbStore **store, const char *key, pbTime *time)
{
    if (!time) return;
    // Restoring parses this text with pbTimeTryCreateFromString, so both conversions have to agree
    // on the format.
    auto text = pb::adopt(pbTimeToString(time));
    pbStoreSetValueCstr(store, key, -1, text.get());
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_HEADER_INFO, pbHeaderInfo, pbHeaderInfo, infoFree, nullptr, nullptr);

extern "C" {

// Accepts 1 to 32 characters, a lowercase ASCII letter followed by lowercase letters or digits:
// "tool2" passes, "2tool" and "Tool" do not.
PB_BOOL pb___HeaderInfoProductNameOk(pbString *name)
{
    PB_ASSERT(name);
    const PB_INT n = pbStringLength(name);
    const PB_CHAR *chs = pbStringBacking(name);
    // The length test comes first so that an empty name never has its first character read.
    if (n < 1 || n > 32 || !lower(chs[0])) return PB_FALSE;
    for (PB_INT i = 1; i < n; i++)
        if (!lower(chs[i]) && !digit(chs[i])) return PB_FALSE;
    return PB_TRUE;
}

// Accepts 1 to 100 ASCII letters and digits in words parted by single blanks. "My Tool 2" passes;
// a blank at either end or two in a row fails.
PB_BOOL pb___HeaderInfoProductFriendlyNameOk(pbString *name)
{
    PB_ASSERT(name);
    const PB_INT n = pbStringLength(name);
    const PB_CHAR *chs = pbStringBacking(name);
    if (n < 1 || n > 100) return PB_FALSE;
    for (PB_INT i = 0; i < n; i++) {
        if (alnum(chs[i])) continue;
        // A single blank between two words.
        if (chs[i] != ' ' || i == 0 || i == n - 1 || chs[i - 1] == ' ') return PB_FALSE;
    }
    return PB_TRUE;
}

PB_BOOL pb___HeaderInfoProductVersionOk(pbString *version)
{
    PB_ASSERT(version);
    const PB_INT n = pbStringLength(version);
    const PB_CHAR *chs = pbStringBacking(version);
    PB_INT start = 0;
    for (int part = 0; part < 3; part++) {
        PB_INT end = start;
        // The third part keeps any further dots, and so fails the number read below.
        if (part < 2) {
            while (end < n && chs[end] != '.') end++;
            // The first two parts must each end at a dot, not at the end of the text.
            if (end == n) return PB_FALSE;
        } else {
            end = n;
        }
        PB_INT value = 0, consumed = 0;
        // An empty part, as the last one in "1.2.", is refused before the scan. The consumed count
        // must cover the whole part, or trailing characters as in "3b" would slip through.
        if (end == start || !pbStringScanInt(version, start, end - start, -1, &value, &consumed) ||
            consumed != end - start || value < 0)
            return PB_FALSE;
        // Steps over the dot; after the third part the value is no longer used.
        start = end + 1;
    }
    return PB_TRUE;
}

pbHeaderInfo *pbHeaderInfoCreate(void) { return pbHeaderInfoCreateObj(); }

// The copy shares the parts instead of duplicating them. That holds because an edit replaces a
// field's pointer and leaves the part itself alone.
pbHeaderInfo *pbHeaderInfoCreateFrom(pbHeaderInfo *info)
{
    PB_ASSERT(info);
    pbHeaderInfo *copy = pbHeaderInfoCreateObj();
    copy->productName = retained(info->productName);
    copy->productFriendlyName = retained(info->productFriendlyName);
    copy->productVersion = retained(info->productVersion);
    copy->productBuildTime = retained(info->productBuildTime);
    copy->generateTime = retained(info->generateTime);
    return copy;
}

// The setters assert on their values, so the runtime must supply all four product parts, and its
// three texts must meet the rules above.
pbHeaderInfo *pbHeaderInfoGenerate(void)
{
    auto info = pb::adopt(pbHeaderInfoCreate());
    auto name = pb::adopt(pbRuntimeVersionProductName());
    auto friendlyName = pb::adopt(pbRuntimeVersionProductFriendlyName());
    auto version = pb::adopt(pbRuntimeVersionProductVersion());
    auto buildTime = pb::adopt(pbRuntimeVersionProductBuildTime());
    auto now = pb::adopt(pbTimeNow());
    // Setters take the address of the holder's pointer, since making the object private may
    // replace it.
    pbHeaderInfoSetProductName(info.ptr(), name.get());
    pbHeaderInfoSetProductFriendlyName(info.ptr(), friendlyName.get());
    pbHeaderInfoSetProductVersion(info.ptr(), version.get());
    pbHeaderInfoSetProductBuildTime(info.ptr(), buildTime.get());
    pbHeaderInfoSetGenerateTime(info.ptr(), now.get());
    return info.release();
}

pbString *pbHeaderInfoProductName(pbHeaderInfo *info)
{
    PB_ASSERT(info);
    return retained(info->productName);
}

PB_BOOL pbHeaderInfoHasProductName(pbHeaderInfo *info)
{
    PB_ASSERT(info);
    return info->productName != nullptr;
}

void pbHeaderInfoSetProductName(pbHeaderInfo **info, pbString *name)
{
    // A caller with text from outside must run the check itself first, as restoring does.
    PB_ASSERT(name && pb___HeaderInfoProductNameOk( name ));
    put(editable(info)->productName, name);
}

void pbHeaderInfoDelProductName(pbHeaderInfo **info) { put(editable(info)->productName, (pbString *)nullptr); }

pbString *pbHeaderInfoProductFriendlyName(pbHeaderInfo *info)
{
    PB_ASSERT(info);
    return retained(info->productFriendlyName);
}

PB_BOOL pbHeaderInfoHasProductFriendlyName(pbHeaderInfo *info)
{
    PB_ASSERT(info);
    return info->productFriendlyName != nullptr;
}

void pbHeaderInfoSetProductFriendlyName(pbHeaderInfo **info, pbString *name)
{
    PB_ASSERT(name && pb___HeaderInfoProductFriendlyNameOk( name ));
    put(editable(info)->productFriendlyName, name);
}

void pbHeaderInfoDelProductFriendlyName(pbHeaderInfo **info)
{
    put(editable(info)->productFriendlyName, (pbString *)nullptr);
}

pbString *pbHeaderInfoProductVersion(pbHeaderInfo *info)
{
    PB_ASSERT(info);
    return retained(info->productVersion);
}

PB_BOOL pbHeaderInfoHasProductVersion(pbHeaderInfo *info)
{
    PB_ASSERT(info);
    return info->productVersion != nullptr;
}

void pbHeaderInfoSetProductVersion(pbHeaderInfo **info, pbString *version)
{
    PB_ASSERT(version && pb___HeaderInfoProductVersionOk( version ));
    put(editable(info)->productVersion, version);
}

void pbHeaderInfoDelProductVersion(pbHeaderInfo **info) { put(editable(info)->productVersion, (pbString *)nullptr); }

pbTime *pbHeaderInfoProductBuildTime(pbHeaderInfo *info)
{
    PB_ASSERT(info);
    return retained(info->productBuildTime);
}

PB_BOOL pbHeaderInfoHasProductBuildTime(pbHeaderInfo *info)
{
    PB_ASSERT(info);
    return info->productBuildTime != nullptr;
}

void pbHeaderInfoSetProductBuildTime(pbHeaderInfo **info, pbTime *time)
{
    PB_ASSERT(time);
    put(editable(info)->productBuildTime, time);
}

void pbHeaderInfoDelProductBuildTime(pbHeaderInfo **info) { put(editable(info)->productBuildTime, (pbTime *)nullptr); }

pbTime *pbHeaderInfoGenerateTime(pbHeaderInfo *info)
{
    PB_ASSERT(info);
    return retained(info->generateTime);
}

PB_BOOL pbHeaderInfoHasGenerateTime(pbHeaderInfo *info)
{
    PB_ASSERT(info);
    return info->generateTime != nullptr;
}

void pbHeaderInfoSetGenerateTime(pbHeaderInfo **info, pbTime *time)
{
    PB_ASSERT(time);
    put(editable(info)->generateTime, time);
}

void pbHeaderInfoDelGenerateTime(pbHeaderInfo **info) { put(editable(info)->generateTime, (pbTime *)nullptr); }

// The keys written here are the ones restoring looks up, so a change to one needs the same change
// there.
pbStore *pbHeaderInfoStore(pbHeaderInfo *info)
{
    PB_ASSERT(info);
    auto store = pb::adopt(pbStoreCreate());
    storeText(store.ptr(), "productName", info->productName);
    storeText(store.ptr(), "productFriendlyName", info->productFriendlyName);
    storeText(store.ptr(), "productVersion", info->productVersion);
    storeTime(store.ptr(), "productBuildTime", info->productBuildTime);
    storeTime(store.ptr(), "generateTime", info->generateTime);
    return store.release();
}

pbHeaderInfo *pbHeaderInfoTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto info = pb::adopt(pbHeaderInfoCreate());
    auto name = pb::adopt(pbStoreValueCstr(store, "productName", -1));
    if (name) {
        // Checked before the setter, which would assert on bad input. The early return also
        // releases the partly filled object through its holder.
        if (!pb___HeaderInfoProductNameOk(name.get())) return nullptr;
        pbHeaderInfoSetProductName(info.ptr(), name.get());
    }
    auto friendlyName = pb::adopt(pbStoreValueCstr(store, "productFriendlyName", -1));
    if (friendlyName) {
        if (!pb___HeaderInfoProductFriendlyNameOk(friendlyName.get())) return nullptr;
        pbHeaderInfoSetProductFriendlyName(info.ptr(), friendlyName.get());
    }
    auto version = pb::adopt(pbStoreValueCstr(store, "productVersion", -1));
    if (version) {
        if (!pb___HeaderInfoProductVersionOk(version.get())) return nullptr;
        pbHeaderInfoSetProductVersion(info.ptr(), version.get());
    }
    const char *timeKeys[] = {"productBuildTime", "generateTime"};
    for (const char *key : timeKeys) {
        auto text = pb::adopt(pbStoreValueCstr(store, key, -1));
        if (!text) continue;
        auto time = pb::adopt(pbTimeTryCreateFromString(text.get()));
        // A text that is present but not a time fails the whole restore, unlike a missing key.
        if (!time) return nullptr;
        // Comparing pointers is enough, because key is a copy of an element of this very array.
        if (key == timeKeys[0])
            pbHeaderInfoSetProductBuildTime(info.ptr(), time.get());
        else
            pbHeaderInfoSetGenerateTime(info.ptr(), time.get());
    }
    return info.release();
}

}  // extern "C"
