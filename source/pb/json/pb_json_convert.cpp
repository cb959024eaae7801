/* Store and JSON conversion. Member tables and item lists are built whole. */
#include "pb/base/pb_store_private.h"
#include "pb/base/pb_store_value_private.h"
#include "pb/json/pb_json_convert.h"
#include "pb/json/pb_json_convert_private.h"

#include <vector>

#include "pb/base/pb_dict.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/base/pb_vector_private.h"
#include "pb/io/pb_location.h"
#include "pb/json/pb_json_value_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_real.h"

namespace {

/* A real zero written with a minus sign. The real readings and the real formatting both drop the
   sign of zero, so the conversions keep this text both ways, as the standard text encoding does. */
constexpr char kNegativeZero[] = "-0.000000";

// Comparing with 0 cannot tell the two zeros apart, so the sign comes from the text: "-0.0" gives
// true, "0.0" and "-1.5" give false. The length test keeps an empty text from being indexed.
bool negativeZero(pbString *text, PB_REAL reading)
{
    return reading == 0 && pbStringLength(text) > 0 && pbStringBacking(text)[0] == '-';
}

/* References collected and handed to a vector whole. */
class Objects {
public:
    // Releases what release() has not handed over, such as a list abandoned part way.
    ~Objects()
    {
        for (pbObj *obj : objs_) pbObjRelease(obj);
    }
    // Takes over the caller's reference without retaining, so a borrowed object must be retained
    // first.
    void adopt(void *obj) { objs_.push_back((pbObj *)obj); }
    PB_INT size() const { return (PB_INT)objs_.size(); }
    pb::Ref<pbVector> release()
    {
        auto vec = pb::adopt(pbVectorCreate());
        // The vector takes over the references as they are. The list must be cleared afterwards,
        // or the destructor would release them a second time.
        pb___VectorPushNoRetain(vec.ptr(), objs_.data(), (PB_INT)objs_.size());
        objs_.clear();
        return vec;
    }

private:
    std::vector<pbObj *> objs_;
};

pbObj *memberFromStore(pbObj *member);

// Recurses through memberFromStore, one level per nested store. The array hint alone decides the
// form: with it the addresses are dropped and only the order of the members counts.
pbJsonValue *fromStore(pbStore *store)
{
    const PB_INT n = pbStoreLength(store);
    pb::Ref<pbJsonValue> value;
    if (pbStoreHints(store) & PB_STORE_HINT_ARRAY) {
        Objects items;
        for (PB_INT i = 0; i < n; i++) items.adopt(memberFromStore(pb___StoreMemberAt(store, i)));
        // The first release moves the items into a vector, the second gives up this function's
        // hold on that vector, which passes to the new value.
        value = pb::adopt(pb___JsonValueCreateArrayUse(items.release().release()));
    } else {
        // Store addresses in the store's order are member names in name order.
        Objects names, members;
        // Both lists grow in the same pass, so index i pairs a name with its member.
        for (PB_INT i = 0; i < n; i++) {
            names.adopt(pbStoreAddressAt(store, i));
            members.adopt(memberFromStore(pb___StoreMemberAt(store, i)));
        }
        auto keys = names.release();
        auto values = members.release();
        value = pb::adopt(pb___JsonValueCreateObjectUse(pbDictCreateWithKeysAndValues(keys.get(), values.get())));
    }
    if (auto location = pb::adopt(pbStoreLocation(store))) pbJsonValueSetLocation(value.ptr(), location.get());
    return value.release();
}

// A member is either a nested store or a store value; its sort tells which, and the casts rely on
// that.
pbObj *memberFromStore(pbObj *member)
{
    if (member->sort == pbStoreSort()) return (pbObj *)fromStore((pbStore *)member);
    return (pbObj *)pb___JsonConvertValueFromStoreValue((pb___StoreVal *)member);
}

pbObj *memberToStore(pbJsonValue *value)
{
    if (value->type == PB_JSON_TYPE_OBJECT) return (pbObj *)pb___JsonConvertObjectToStore(value);
    if (value->type == PB_JSON_TYPE_ARRAY) return (pbObj *)pb___JsonConvertArrayToStore(value);
    return (pbObj *)pb___JsonConvertValueToStoreValue(value);
}

/* A packed number or string through a value of its own, gone again once converted: the container
   stays packed. */
pbObj *packedToStore(const pb::json::Packed *item)
{
    // The temporary value lives until the end of the full expression, so it is released only after
    // memberToStore has returned.
    return memberToStore(pb::adopt(pb___JsonValueCreatePacked(item)).get());
}

// Consumes the store reference and returns it to the caller with the location of value, if there
// is one.
pbStore *located(pb::Ref<pbStore> store, pbJsonValue *value)
{
    if (value->location) pbStoreSetLocation(store.ptr(), value->location);
    return store.release();
}

}  // namespace

extern "C" {

pbJsonValue *pbJsonConvertFromStore(pbStore *store)
{
    PB_ASSERT(store);
    return fromStore(store);
}

pbStore *pbJsonConvertToStore(pbJsonValue *value)
{
    PB_ASSERT(value);
    // The cast below depends on this: for any other type memberToStore returns a store value, not
    // a store.
    PB_ASSERT(pbJsonValueIsObject( value ) || pbJsonValueIsArray( value ));
    return (pbStore *)memberToStore(value);
}

pbJsonValue *pb___JsonConvertValueFromStoreValue(pb___StoreVal *value)
{
    PB_ASSERT(value);
    // Hints are tried in the order null, bool, int, real, and apart from null each counts only if
    // the value also reads as that type. A value hinted int that does not read as one ends up as a
    // string of its text. So does an infinite or NaN real, for which JSON has no number.
    const PB_INT hints = pb___StoreValueHints(value);
    PB_BOOL b;
    PB_INT i;
    PB_REAL r;
    pb::Ref<pbJsonValue> result;
    if (hints & PB___STORE_VALUE_HINT_NULL) result = pb::adopt(pbJsonValueCreateNull());
    else if ((hints & PB___STORE_VALUE_HINT_BOOL) && pb___StoreValueValueBool(value, &b))
        result = pb::adopt(pbJsonValueCreateBool(b));
    else if ((hints & PB___STORE_VALUE_HINT_INT) && pb___StoreValueValueInt(value, &i))
        result = pb::adopt(pbJsonValueCreateInt(i));
    else if ((hints & PB___STORE_VALUE_HINT_REAL) && pb___StoreValueValueReal(value, &r) && pbRealIsFinite(r))
        result = pb::adopt(negativeZero(pb::adopt(pb___StoreValueValue(value)).get(), r)
                               ? pbJsonValueCreateNumber(pb::adopt(pbStringCreateFromCstr(kNegativeZero, -1)).get())
                               : pbJsonValueCreateReal(r));
    else {
        auto text = pb::adopt(pb___StoreValueValue(value));
        result = pb::adopt(pbJsonValueCreateString(text.get()));
    }
    if (auto location = pb::adopt(pb___StoreValueLocation(value))) pbJsonValueSetLocation(result.ptr(), location.get());
    return result.release();
}

pb___StoreVal *pb___JsonConvertValueToStoreValue(pbJsonValue *value)
{
    PB_ASSERT(value);
    pb::Ref<pb___StoreVal> result;
    switch (value->type) {
    case PB_JSON_TYPE_NULL: result = pb::adopt(pb___StoreValueCreateNull()); break;
    case PB_JSON_TYPE_FALSE: result = pb::adopt(pb___StoreValueCreateBool(PB_FALSE)); break;
    case PB_JSON_TYPE_TRUE: result = pb::adopt(pb___StoreValueCreateBool(PB_TRUE)); break;
    case PB_JSON_TYPE_NUMBER:
        // An integer reading wins over a real one. The negative zero test must precede the plain
        // real case, which would lose the sign. A number with neither reading keeps its text,
        // without a hint.
        if (value->valueIsInt) result = pb::adopt(pb___StoreValueCreateInt(value->integer));
        else if (value->valueIsReal && negativeZero(pb::adopt(pb___JsonValueNumberText(value)).get(), value->real))
            result = pb::adopt(pb___StoreValueCreateWithHints(pb::adopt(pbStringCreateFromCstr(kNegativeZero, -1)).get(),
                                                              PB___STORE_VALUE_HINT_REAL));
        else if (value->valueIsReal) result = pb::adopt(pb___StoreValueCreateReal(value->real));
        else result = pb::adopt(pb___StoreValueCreate(pb::adopt(pb___JsonValueNumberText(value)).get()));
        break;
    case PB_JSON_TYPE_STRING: {
        auto text = pb::adopt(pbJsonValueString(value));
        // Created without a hint, so a string such as "12" is not turned into a number by the
        // conversion back.
        result = pb::adopt(pb___StoreValueCreate(text.get()));
        break;
    }
    // Containers do not belong here: memberToStore sends them to the object and array conversions.
    default: PB_ASSERT(!pbJsonValueIsObject( value ) && !pbJsonValueIsArray( value ));
    }
    if (value->location) pb___StoreValueSetLocation(result.ptr(), value->location);
    return result.release();
}

pbStore *pb___JsonConvertObjectToStore(pbJsonValue *value)
{
    PB_ASSERT(value);
    PB_ASSERT(value->type == PB_JSON_TYPE_OBJECT);
    PB_INT n;
    pbString *const *names;
    // An object holds its members either packed, with names in a separate array, or as key and
    // value pairs. Whichever call applies sets n, and names is read only in the packed case.
    const pb::json::Packed *packed = pb___JsonValueObjectPacked(value, &n, &names);
    const pb___DictPair *members = packed ? nullptr : pb___JsonValueObjectPairs(value, &n);
    Objects addresses, converted;
    for (PB_INT i = 0; i < n; i++) {
        auto *name = packed ? names[i] : (pbString *)members[i].key;
        // Skipping before either list grows keeps them paired: of three members with one unusable
        // name, two addresses and two values remain.
        if (!pbStoreAddressOk(name)) continue;
        // The name is borrowed from the object and so retained; the converted member on the next
        // line is already a reference of its own.
        addresses.adopt(pbStringRetain(name));
        converted.adopt(packed ? packedToStore(&packed[i]) : memberToStore((pbJsonValue *)members[i].val));
    }
    // Reached for an empty object and also when no member name could serve as an address.
    if (addresses.size() == 0) return located(pb::adopt(pbStoreCreate()), value);
    auto keys = addresses.release();
    auto values = converted.release();
    auto store = pb::adopt(pb___StoreCreateUse(0, pbDictCreateWithKeysAndValues(keys.get(), values.get()), nullptr));
    return located(std::move(store), value);
}

pbStore *pb___JsonConvertArrayToStore(pbJsonValue *value)
{
    PB_ASSERT(value);
    PB_ASSERT(value->type == PB_JSON_TYPE_ARRAY);
    PB_INT n;
    Objects converted;
    if (const pb::json::Packed *packed = pb___JsonValueArrayPacked(value, &n)) {
        for (PB_INT i = 0; i < n; i++) converted.adopt(packedToStore(&packed[i]));
    } else {
        // These items are borrowed from the array; only their conversions are owned here.
        pbObj *const *items = pb___JsonValueArrayItems(value, &n);
        for (PB_INT i = 0; i < n; i++) converted.adopt(memberToStore((pbJsonValue *)items[i]));
    }
    if (n == 0) return located(pb::adopt(pbStoreCreateArray()), value);
    // Items go in as a vector, with null in place of the address dictionary. The array hint sends
    // the store back through the array branch of fromStore.
    auto store = pb::adopt(
        pb___StoreCreateUse(PB_STORE_HINT_ARRAY | PB_STORE_HINT_ARRAY_MANAGED, nullptr, converted.release().release()));
    return located(std::move(store), value);
}

}  // extern "C"
