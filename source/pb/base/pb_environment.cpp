/* Environment variables. Two dictionaries with the same keys, the names: one maps a name to its
   spelling, the other to its value. The names are compared exactly, so two variables that differ
   only in case (http_proxy and HTTP_PROXY, often both set) stay two; the spelling then always
   equals the key, and the spelling dictionary keeps the stored form and the interface whole. */
#include "pb/base/pb_environment.h"

#include "pb/base/pb_dict.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/base/pb_string_format.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Holds a set of variables as two dictionaries that are changed in step, so index i means the same
// variable in both. Public changes first call makePrivate, which detaches the caller's object from
// other holders, and then edit both dictionaries through their addresses. The char and PB_CHAR
// variants only build a name string and forward to the pbString functions. The set can be turned
// into a store or a vector of "name=value" lines and rebuilt from either, starting from an empty
// environment.
struct pbEnvironment {
    pbObj obj;
    pbDict *names;   /* name -> spelling */
    pbDict *values;  /* name -> value */
};

namespace {

// Gives up only this object's own references; environments made by pbEnvironmentCreateFrom hold
// theirs and keep the dictionaries alive.
void environmentFree(pbObj *obj)
{
    auto *envi = (pbEnvironment *)obj;
    if (envi->names) pbDictRelease(envi->names);
    if (envi->values) pbDictRelease(envi->values);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_ENVIRONMENT, pbEnvironment, pbEnvironment, environmentFree, nullptr, nullptr);

namespace {

void makePrivate(pbEnvironment **envi)
{
    PB_ASSERT(envi);
    PB_ASSERT(*envi);
    pb::makePrivate(envi, pbEnvironmentCreateFrom);
}

// Writes without calling makePrivate, so the caller must be the only holder of envi: either it has
// just made it private, or it is still building a new one. Writing both dictionaries here under
// one key keeps their indices aligned.
void setVariable(pbEnvironment *envi, pbString *name, pbString *value)
{
    pbDictSetStringKey(&envi->names, name, &name->obj);
    pbDictSetStringKey(&envi->values, name, &value->obj);
}

}  // namespace

extern "C" {

pbEnvironment *pbEnvironmentCreate(void)
{
    pbEnvironment *envi = pbEnvironmentCreateObj();
    envi->names = pbDictCreate();
    envi->values = pbDictCreate();
    return envi;
}

pbEnvironment *pbEnvironmentCreateFrom(pbEnvironment *source)
{
    PB_ASSERT(source);
    pbEnvironment *envi = pbEnvironmentCreateObj();
    // Copying costs two retains, whatever the number of variables; the entries themselves are not
    // walked.
    envi->names = pbDictRetain(source->names);
    envi->values = pbDictRetain(source->values);
    return envi;
}

PB_INT pbEnvironmentVariablesLength(pbEnvironment *envi)
{
    PB_ASSERT(envi);
    // Either dictionary would do, since both hold the same keys.
    return pbDictLength(envi->values);
}

pbString *pbEnvironmentVariableNameAt(pbEnvironment *envi, PB_INT idx)
{
    PB_ASSERT(envi);
    return pbStringFrom(pbDictValueAt(envi->names, idx));
}

pbString *pbEnvironmentVariableValueAt(pbEnvironment *envi, PB_INT idx)
{
    PB_ASSERT(envi);
    return pbStringFrom(pbDictValueAt(envi->values, idx));
}

// The caller owns the returned string. Null means only that the variable is not set; one set to an
// empty text yields an empty string.
pbString *pbEnvironmentVariable(pbEnvironment *envi, pbString *name)
{
    PB_ASSERT(envi);
    PB_ASSERT(name);
    pbObj *value = pbDictStringKey(envi->values, name);
    return value ? pbStringFrom(value) : nullptr;
}

pbString *pbEnvironmentVariableCstr(pbEnvironment *envi, const char *name, PB_INT nameLength)
{
    PB_ASSERT(name);
    // The temporary name is owned here and released on return, after the lookup that borrows it.
    auto nameString = pb::adopt(pbStringCreateFromCstr(name, nameLength));
    return pbEnvironmentVariable(envi, nameString.get());
}

pbString *pbEnvironmentVariableWcstr(pbEnvironment *envi, const PB_CHAR *name, PB_INT nameLength)
{
    PB_ASSERT(name);
    auto nameString = pb::adopt(pbStringCreateFromWcstr(name, nameLength));
    return pbEnvironmentVariable(envi, nameString.get());
}

PB_BOOL pbEnvironmentHasVariable(pbEnvironment *envi, pbString *name)
{
    PB_ASSERT(envi);
    PB_ASSERT(name);
    return pbDictHasStringKey(envi->values, name);
}

PB_BOOL pbEnvironmentHasVariableCstr(pbEnvironment *envi, const char *name, PB_INT nameLength)
{
    PB_ASSERT(name);
    auto nameString = pb::adopt(pbStringCreateFromCstr(name, nameLength));
    return pbEnvironmentHasVariable(envi, nameString.get());
}

PB_BOOL pbEnvironmentHasVariableWcstr(pbEnvironment *envi, const PB_CHAR *name, PB_INT nameLength)
{
    PB_ASSERT(name);
    auto nameString = pb::adopt(pbStringCreateFromWcstr(name, nameLength));
    return pbEnvironmentHasVariable(envi, nameString.get());
}

void pbEnvironmentSetVariable(pbEnvironment **envi, pbString *name, pbString *value)
{
    PB_ASSERT(name);
    PB_ASSERT(value);
    // Also asserts envi and *envi, which is why they are not checked here.
    makePrivate(envi);
    setVariable(*envi, name, value);
}

void pbEnvironmentSetVariableCstr(pbEnvironment **envi, const char *name, PB_INT nameLength, pbString *value)
{
    PB_ASSERT(name);
    auto nameString = pb::adopt(pbStringCreateFromCstr(name, nameLength));
    pbEnvironmentSetVariable(envi, nameString.get(), value);
}

void pbEnvironmentSetVariableWcstr(pbEnvironment **envi, const PB_CHAR *name, PB_INT nameLength, pbString *value)
{
    PB_ASSERT(name);
    auto nameString = pb::adopt(pbStringCreateFromWcstr(name, nameLength));
    pbEnvironmentSetVariable(envi, nameString.get(), value);
}

void pbEnvironmentDelVariable(pbEnvironment **envi, pbString *name)
{
    PB_ASSERT(name);
    // Done before it is known whether the name exists, so deleting an absent name from a shared
    // environment still leaves the caller with an object of its own.
    makePrivate(envi);
    pbDictDelStringKey(&(*envi)->names, name);
    pbDictDelStringKey(&(*envi)->values, name);
}

void pbEnvironmentDelVariableCstr(pbEnvironment **envi, const char *name, PB_INT nameLength)
{
    PB_ASSERT(name);
    auto nameString = pb::adopt(pbStringCreateFromCstr(name, nameLength));
    pbEnvironmentDelVariable(envi, nameString.get());
}

void pbEnvironmentDelVariableWcstr(pbEnvironment **envi, const PB_CHAR *name, PB_INT nameLength)
{
    PB_ASSERT(name);
    auto nameString = pb::adopt(pbStringCreateFromWcstr(name, nameLength));
    pbEnvironmentDelVariable(envi, nameString.get());
}

void pbEnvironmentCopyVariable(pbEnvironment **dest, pbEnvironment *src, pbString *name)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    PB_ASSERT(src);
    PB_ASSERT(name);
    // The value is held by its own reference through the whole if statement, so src may be the
    // same object as *dest. The test is for null, not for empty text, so an empty value is copied
    // and does not delete the variable.
    if (auto value = pb::adopt(pbEnvironmentVariable(src, name)))
        pbEnvironmentSetVariable(dest, name, value.get());
    else
        pbEnvironmentDelVariable(dest, name);
}

void pbEnvironmentCopyVariableCstr(pbEnvironment **dest, pbEnvironment *src, const char *name, PB_INT nameLength)
{
    PB_ASSERT(name);
    auto nameString = pb::adopt(pbStringCreateFromCstr(name, nameLength));
    pbEnvironmentCopyVariable(dest, src, nameString.get());
}

void pbEnvironmentCopyVariableWcstr(pbEnvironment **dest, pbEnvironment *src, const PB_CHAR *name,
                                    PB_INT nameLength)
{
    PB_ASSERT(name);
    auto nameString = pb::adopt(pbStringCreateFromWcstr(name, nameLength));
    pbEnvironmentCopyVariable(dest, src, nameString.get());
}

void pbEnvironmentSetVariableValueAt(pbEnvironment **envi, PB_INT idx, pbString *value)
{
    PB_ASSERT(value);
    makePrivate(envi);
    // Only the value changes. The keys and their order stay as they are, so indices the caller
    // holds remain valid and names needs no update.
    pbDictSetValueAt(&(*envi)->values, idx, &value->obj);
}

void pbEnvironmentDelVariableAt(pbEnvironment **envi, PB_INT idx)
{
    makePrivate(envi);
    // The same index must go from both dictionaries. Later entries move down by one: with A, B, C,
    // deleting index 1 puts C at 1, so a loop that deletes as it goes should run from the end.
    pbDictDelAt(&(*envi)->names, idx);
    pbDictDelAt(&(*envi)->values, idx);
}

void pbEnvironmentClearVariables(pbEnvironment **envi)
{
    makePrivate(envi);
    pbDictClear(&(*envi)->names);
    pbDictClear(&(*envi)->values);
}

void pbEnvironmentInclude(pbEnvironment **dest, pbEnvironment *src)
{
    PB_ASSERT(dest);
    PB_ASSERT(*dest);
    PB_ASSERT(src);
    // Leaves before makePrivate, so including an empty source does not detach a shared
    // destination.
    if (pbDictLength(src->values) == 0) return;
    // The source may be the destination itself: hold it while the destination is made private.
    auto source = pb::retain(src);
    makePrivate(dest);
    // Both calls pass the same flag, so for a name present on both sides the spelling and the
    // value come from the source together.
    pbDictInclude(&(*dest)->names, source->names, PB_TRUE);
    pbDictInclude(&(*dest)->values, source->values, PB_TRUE);
}

// Items are appended in entry order, so an environment with A=1 and B=2 gives two sub-stores, A's
// first. An empty environment gives an empty array store, not null.
pbStore *pbEnvironmentStore(pbEnvironment *envi)
{
    PB_ASSERT(envi);
    auto store = pb::adopt(pbStoreCreateArray());
    PB_INT length = pbDictLength(envi->values);
    for (PB_INT i = 0; i < length; i++) {
        auto name = pb::adopt(pbEnvironmentVariableNameAt(envi, i));
        auto value = pb::adopt(pbEnvironmentVariableValueAt(envi, i));
        auto item = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(item.ptr(), "name", -1, name.get());
        pbStoreSetValueCstr(item.ptr(), "value", -1, value.get());
        pbStoreAppendStore(store.ptr(), item.get());
    }
    return store.release();
}

// Goes through setVariable, so if a name occurs twice the later item replaces the earlier one. The
// result is a new environment even when no item is usable.
pbEnvironment *pbEnvironmentRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto envi = pb::adopt(pbEnvironmentCreate());
    PB_INT length = pbStoreLength(store);
    for (PB_INT i = 0; i < length; i++) {
        auto item = pb::adopt(pbStoreStoreAt(store, i));
        if (!item) continue;
        auto name = pb::adopt(pbStoreValueCstr(item.get(), "name", -1));
        auto value = pb::adopt(pbStoreValueCstr(item.get(), "value", -1));
        if (name && value) setVariable(envi.get(), name.get(), value.get());
    }
    return envi.release();
}

pbVector *pbEnvironmentConvertToStringVector(pbEnvironment *envi)
{
    PB_ASSERT(envi);
    auto vec = pb::adopt(pbVectorCreate());
    PB_INT length = pbDictLength(envi->values);
    for (PB_INT i = 0; i < length; i++) {
        auto name = pb::adopt(pbEnvironmentVariableNameAt(envi, i));
        auto value = pb::adopt(pbEnvironmentVariableValueAt(envi, i));
        // The arguments are pbString objects, not char pointers: %s in this formatter takes the
        // library's own strings.
        auto line = pb::adopt(pbStringCreateFromFormatCstr("%s=%s", -1, name.get(), value.get()));
        pbVectorAppendString(vec.ptr(), line.get());
    }
    return vec.release();
}

pbEnvironment *pbEnvironmentConvertFromStringVector(pbVector *vec)
{
    PB_ASSERT(vec);
    // Each element is converted with pbStringFrom below, so a vector holding other types is
    // refused up front.
    PB_ASSERT(pbVectorContainsOnly( vec, pbStringSort() ));
    auto envi = pb::adopt(pbEnvironmentCreate());
    PB_INT length = pbVectorLength(vec);
    for (PB_INT i = 0; i < length; i++) {
        auto line = pb::adopt(pbStringFrom(pbVectorObjAt(vec, i)));
        // The limit of 2 splits at the first '=' only, so "OPT=a=b" gives the name OPT and the
        // value "a=b".
        auto parts = pb::adopt(pbStringSplitChar(line.get(), '=', 2));
        if (pbVectorLength(parts.get()) < 2) continue;
        auto name = pb::adopt(pbStringFrom(pbVectorObjAt(parts.get(), 0)));
        auto value = pb::adopt(pbStringFrom(pbVectorObjAt(parts.get(), 1)));
        // Only the name is trimmed: " HOME =/x" sets HOME. Names that become equal by trimming are
        // one variable, and the later line wins.
        pbStringTrim(name.ptr());
        setVariable(envi.get(), name.get(), value.get());
    }
    return envi.release();
}

}  // extern "C"
