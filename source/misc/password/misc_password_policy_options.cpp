/* Password policies. The settings are written by hand rather than from an options table: the
   numbers are stored whenever present, full or not, the constraint areas' default follows the
   area minimums, and the default invalid characters start with U+0000. */
#include "misc/password/misc_password_policy_options.h"

#include "misc/password/misc_password_policy_options_private.h"
#include "pb/runtime/pb_ref.h"

using misc::password::Number;

namespace {

// Holds the rules of a password policy as a copy-on-write value and converts them to and from a
// store; it checks no password itself. The numeric limits share one array indexed by Number, as is
// this key table, and -1 there means not set. Setters reach the object through editPolicy, and the
// numeric ones go on through putNumber, which also keeps the derived number of constraint areas
// current. Areas, patterns and invalid characters each carry a marker telling a default from a
// chosen value, and the marker decides what a store that is not full leaves out.
constexpr const char *kNumberKeys[misc::password::NUMBERS] = {
    "minLength", "maxLength", "minDigits", "minCharacters", "minLowerCase", "minUpperCase", "minSpecial",
};

// The minimums that count as constraint areas. isArea must name the same set, or putNumber would
// fail to recount after a change.
constexpr Number kAreaMinimums[] = {
    misc::password::MIN_CHARACTERS, misc::password::MIN_LOWER_CASE, misc::password::MIN_UPPER_CASE,
    misc::password::MIN_DIGITS,     misc::password::MIN_SPECIAL,
};

/* Restore reads the numbers in this order. */
constexpr Number kRestoreOrder[] = {
    misc::password::MIN_DIGITS,     misc::password::MIN_LENGTH,     misc::password::MAX_LENGTH,
    misc::password::MIN_CHARACTERS, misc::password::MIN_LOWER_CASE, misc::password::MIN_UPPER_CASE,
    misc::password::MIN_SPECIAL,
};

// Only these two members hold references; the numbers and switches need no release.
void policyFree(pbObj *obj)
{
    auto *opt = (miscPasswordPolicyOptions *)obj;
    pb::replace(&opt->blacklist, nullptr);
    pb::replace(&opt->invalidCharacters, nullptr);
}

// The caller's pointer may change here, so setters must write through the returned object and not
// through one fetched earlier.
miscPasswordPolicyOptions *editPolicy(miscPasswordPolicyOptions **opt)
{
    PB_ASSERT(opt);
    PB_ASSERT(*opt);
    return pb::makePrivate(opt, miscPasswordPolicyOptionsCreateFrom);
}

// Counts the areas that demand at least one character. With minDigits 2, minLowerCase 1,
// minSpecial 0 and the others unset at -1 the result is 2, since neither 0 nor -1 is above zero.
PB_INT defaultConstraintAreas(const miscPasswordPolicyOptions *opt)
{
    PB_INT areas = 0;
    for (Number area : kAreaMinimums)
        if (opt->numbers[area] > 0) areas++;
    return areas;
}

// Reads the minimums as they stand, so they must be filled in before this is called.
void resetConstraintAreas(miscPasswordPolicyOptions *opt)
{
    opt->constraintAreas = defaultConstraintAreas(opt);
    opt->constraintAreasIsDefault = PB_TRUE;
}

void resetInvalidCharacters(miscPasswordPolicyOptions *opt)
{
    // A new object has no string yet, while a policy being reset has one that is emptied and
    // filled again.
    if (!opt->invalidCharacters) opt->invalidCharacters = pbStringCreate();
    pbStringClear(&opt->invalidCharacters);
    // Adds the 32 control characters 0x00 to 0x1F; with 0x7F below the text has 33 characters.
    for (PB_CHAR ch = 0; ch < 0x20; ch++) pbStringAppendChar(&opt->invalidCharacters, ch);
    pbStringAppendChar(&opt->invalidCharacters, 0x7F);
    opt->invalidCharactersIsDefault = PB_TRUE;
}

// The two length limits apply to the whole password and do not demand a kind of character.
bool isArea(Number number) { return number != misc::password::MIN_LENGTH && number != misc::password::MAX_LENGTH; }

// Returns -1 for a number that is not set, which the Has functions test as below zero.
PB_INT numberOf(miscPasswordPolicyOptions *opt, Number number)
{
    PB_ASSERT(opt);
    return opt->numbers[number];
}

/* value -1 deletes. */
void putNumber(miscPasswordPolicyOptions **opt, Number number, PB_INT value)
{
    auto *policy = editPolicy(opt);
    policy->numbers[number] = value;
    // Must follow the assignment, as the count reads the new value. If minDigits goes from -1 to 3
    // in a policy without other minimums, the default rises from 0 to 1. A number of areas set by
    // the caller stays untouched.
    if (isArea(number) && policy->constraintAreasIsDefault) policy->constraintAreas = defaultConstraintAreas(policy);
}

// Appends to the list already in the policy, so it expects the empty one of a new object. Members
// that are not stores or have no match text are skipped, and the others keep their order.
void restoreBlacklist(miscPasswordPolicyOptions *opt, pbStore *store)
{
    auto array = pb::adopt(pbStoreStoreCstr(store, "blacklist", -1));
    if (!array) return;
    for (PB_INT i = 0; i < pbStoreLength(array.get()); i++) {
        auto member = pb::adopt(pbStoreStoreAt(array.get(), i));
        if (!member) continue;
        if (auto item = pb::adopt(miscPasswordBlacklistItemTryRestore(member.get())))
            pbVectorAppendObj(&opt->blacklist, miscPasswordBlacklistItemObj(item.get()));
    }
}

}  // namespace

PB_TYPE_DEFINE(misc, MISC_PASSWORD_POLICY_OPTIONS, miscPasswordPolicyOptions, miscPasswordPolicyOptions, policyFree,
               nullptr, nullptr);

extern "C" {

miscPasswordPolicyOptions *miscPasswordPolicyOptionsCreate(void)
{
    auto *opt = miscPasswordPolicyOptionsCreateObj();
    // All limits start as not set; 0 would read as a limit that is present.
    for (PB_INT &number : opt->numbers) number = -1;
    opt->blacklist = pbVectorCreate();
    // With every minimum at -1 this gives 0 areas. It needs the loop above to have run.
    resetConstraintAreas(opt);
    opt->patternsIsDefault = PB_TRUE;
    resetInvalidCharacters(opt);
    return opt;
}

miscPasswordPolicyOptions *miscPasswordPolicyOptionsCreateFrom(miscPasswordPolicyOptions *source)
{
    PB_ASSERT(source);
    auto *opt = miscPasswordPolicyOptionsCreateObj();
    for (int i = 0; i < misc::password::NUMBERS; i++) opt->numbers[i] = source->numbers[i];
    // Value and marker are copied as a pair rather than counted again, so a number chosen by the
    // caller survives the copy.
    opt->constraintAreas = source->constraintAreas;
    opt->constraintAreasIsDefault = source->constraintAreasIsDefault;
    opt->patterns = source->patterns;
    opt->patternsIsDefault = source->patternsIsDefault;
    // The copy shares the list and the text with its source. Later changes go through the address
    // of the field, so that the shared one can be replaced instead of altered.
    opt->blacklist = pbVectorRetain(source->blacklist);
    opt->invalidCharacters = pbStringRetain(source->invalidCharacters);
    opt->invalidCharactersIsDefault = source->invalidCharactersIsDefault;
    return opt;
}

PB_INT miscPasswordPolicyOptionsMinLength(miscPasswordPolicyOptions *opt)
{
    return numberOf(opt, misc::password::MIN_LENGTH);
}
// A minimum of 0 counts as present, although it demands nothing.
PB_BOOL miscPasswordPolicyOptionsHasMinLength(miscPasswordPolicyOptions *opt)
{
    return numberOf(opt, misc::password::MIN_LENGTH) >= 0;
}
void miscPasswordPolicyOptionsSetMinLength(miscPasswordPolicyOptions **opt, PB_INT minLength)
{
    // Negative values are kept out because -1 marks a number that is not set; removal goes through
    // the Del function.
    PB_ASSERT(minLength >= 0);
    putNumber(opt, misc::password::MIN_LENGTH, minLength);
}
void miscPasswordPolicyOptionsDelMinLength(miscPasswordPolicyOptions **opt)
{
    putNumber(opt, misc::password::MIN_LENGTH, -1);
}

// Without a maximum this is -1, which must not be taken for a limit; ask
// miscPasswordPolicyOptionsHasMaxLength first.
PB_INT miscPasswordPolicyOptionsMaxLength(miscPasswordPolicyOptions *opt)
{
    return numberOf(opt, misc::password::MAX_LENGTH);
}
PB_BOOL miscPasswordPolicyOptionsHasMaxLength(miscPasswordPolicyOptions *opt)
{
    return numberOf(opt, misc::password::MAX_LENGTH) >= 0;
}
void miscPasswordPolicyOptionsSetMaxLength(miscPasswordPolicyOptions **opt, PB_INT maxLength)
{
    PB_ASSERT(maxLength >= 0);
    putNumber(opt, misc::password::MAX_LENGTH, maxLength);
}
void miscPasswordPolicyOptionsDelMaxLength(miscPasswordPolicyOptions **opt)
{
    // Neither length limit is an area, so the constraint areas do not change here.
    putNumber(opt, misc::password::MAX_LENGTH, -1);
}

PB_INT miscPasswordPolicyOptionsMinDigits(miscPasswordPolicyOptions *opt)
{
    return numberOf(opt, misc::password::MIN_DIGITS);
}
PB_BOOL miscPasswordPolicyOptionsHasMinDigits(miscPasswordPolicyOptions *opt)
{
    return numberOf(opt, misc::password::MIN_DIGITS) >= 0;
}
void miscPasswordPolicyOptionsSetMinDigits(miscPasswordPolicyOptions **opt, PB_INT minDigits)
{
    PB_ASSERT(minDigits >= 0);
    // Also moves the default number of areas when the minimum crosses between 0 and 1; going from
    // 1 to 5 leaves it alone.
    putNumber(opt, misc::password::MIN_DIGITS, minDigits);
}
void miscPasswordPolicyOptionsDelMinDigits(miscPasswordPolicyOptions **opt)
{
    putNumber(opt, misc::password::MIN_DIGITS, -1);
}

PB_INT miscPasswordPolicyOptionsMinCharacters(miscPasswordPolicyOptions *opt)
{
    return numberOf(opt, misc::password::MIN_CHARACTERS);
}
PB_BOOL miscPasswordPolicyOptionsHasMinCharacters(miscPasswordPolicyOptions *opt)
{
    return numberOf(opt, misc::password::MIN_CHARACTERS) >= 0;
}
void miscPasswordPolicyOptionsSetMinCharacters(miscPasswordPolicyOptions **opt, PB_INT minCharacters)
{
    PB_ASSERT(minCharacters >= 0);
    putNumber(opt, misc::password::MIN_CHARACTERS, minCharacters);
}
void miscPasswordPolicyOptionsDelMinCharacters(miscPasswordPolicyOptions **opt)
{
    // Takes this area out of the default count if its minimum was above zero.
    putNumber(opt, misc::password::MIN_CHARACTERS, -1);
}

PB_INT miscPasswordPolicyOptionsMinLowerCase(miscPasswordPolicyOptions *opt)
{
    return numberOf(opt, misc::password::MIN_LOWER_CASE);
}
PB_BOOL miscPasswordPolicyOptionsHasMinLowerCase(miscPasswordPolicyOptions *opt)
{
    return numberOf(opt, misc::password::MIN_LOWER_CASE) >= 0;
}
void miscPasswordPolicyOptionsSetMinLowerCase(miscPasswordPolicyOptions **opt, PB_INT minLowerCase)
{
    PB_ASSERT(minLowerCase >= 0);
    putNumber(opt, misc::password::MIN_LOWER_CASE, minLowerCase);
}
void miscPasswordPolicyOptionsDelMinLowerCase(miscPasswordPolicyOptions **opt)
{
    putNumber(opt, misc::password::MIN_LOWER_CASE, -1);
}

PB_INT miscPasswordPolicyOptionsMinUpperCase(miscPasswordPolicyOptions *opt)
{
    return numberOf(opt, misc::password::MIN_UPPER_CASE);
}
PB_BOOL miscPasswordPolicyOptionsHasMinUpperCase(miscPasswordPolicyOptions *opt)
{
    return numberOf(opt, misc::password::MIN_UPPER_CASE) >= 0;
}
void miscPasswordPolicyOptionsSetMinUpperCase(miscPasswordPolicyOptions **opt, PB_INT minUpperCase)
{
    PB_ASSERT(minUpperCase >= 0);
    putNumber(opt, misc::password::MIN_UPPER_CASE, minUpperCase);
}
void miscPasswordPolicyOptionsDelMinUpperCase(miscPasswordPolicyOptions **opt)
{
    putNumber(opt, misc::password::MIN_UPPER_CASE, -1);
}

PB_INT miscPasswordPolicyOptionsMinSpecial(miscPasswordPolicyOptions *opt)
{
    return numberOf(opt, misc::password::MIN_SPECIAL);
}
PB_BOOL miscPasswordPolicyOptionsHasMinSpecial(miscPasswordPolicyOptions *opt)
{
    return numberOf(opt, misc::password::MIN_SPECIAL) >= 0;
}
void miscPasswordPolicyOptionsSetMinSpecial(miscPasswordPolicyOptions **opt, PB_INT minSpecial)
{
    PB_ASSERT(minSpecial >= 0);
    putNumber(opt, misc::password::MIN_SPECIAL, minSpecial);
}
void miscPasswordPolicyOptionsDelMinSpecial(miscPasswordPolicyOptions **opt)
{
    putNumber(opt, misc::password::MIN_SPECIAL, -1);
}

// Gives the number in force, whether derived from the minimums or set; the marker tells which.
PB_INT miscPasswordPolicyOptionsConstraintAreas(miscPasswordPolicyOptions *opt)
{
    PB_ASSERT(opt);
    return opt->constraintAreas;
}
void miscPasswordPolicyOptionsSetConstraintAreas(miscPasswordPolicyOptions **opt, PB_INT constraintAreas)
{
    PB_ASSERT(constraintAreas >= 0);
    auto *policy = editPolicy(opt);
    policy->constraintAreas = constraintAreas;
    // From here on, changes to the minimums no longer move the number, even if it equals the
    // derived one.
    policy->constraintAreasIsDefault = PB_FALSE;
}
PB_BOOL miscPasswordPolicyOptionsConstraintAreasDefault(miscPasswordPolicyOptions *opt)
{
    PB_ASSERT(opt);
    return opt->constraintAreasIsDefault;
}
// Counts from the present minimums at once, so the number is right without a further setter call.
void miscPasswordPolicyOptionsSetConstraintAreasDefault(miscPasswordPolicyOptions **opt)
{
    resetConstraintAreas(editPolicy(opt));
}

PB_BOOL miscPasswordPolicyOptionsPatterns(miscPasswordPolicyOptions *opt)
{
    PB_ASSERT(opt);
    return opt->patterns;
}
void miscPasswordPolicyOptionsSetPatterns(miscPasswordPolicyOptions **opt, PB_BOOL patterns)
{
    auto *policy = editPolicy(opt);
    policy->patterns = PB_BOOL_FROM(patterns);
    policy->patternsIsDefault = PB_FALSE;
}
PB_BOOL miscPasswordPolicyOptionsPatternsDefault(miscPasswordPolicyOptions *opt)
{
    PB_ASSERT(opt);
    return opt->patternsIsDefault;
}
void miscPasswordPolicyOptionsSetPatternsDefault(miscPasswordPolicyOptions **opt)
{
    auto *policy = editPolicy(opt);
    // The value goes back together with the marker, since readers and a full store use the value
    // without looking at the marker.
    policy->patterns = PB_FALSE;
    policy->patternsIsDefault = PB_TRUE;
}

pbString *miscPasswordPolicyOptionsInvalidCharacters(miscPasswordPolicyOptions *opt)
{
    PB_ASSERT(opt);
    // The caller receives a reference of its own and has to release it.
    return pbStringRetain(opt->invalidCharacters);
}
void miscPasswordPolicyOptionsSetInvalidCharacters(miscPasswordPolicyOptions **opt, pbString *invalid)
{
    PB_ASSERT(invalid);
    auto *policy = editPolicy(opt);
    // An empty text is accepted too and counts as a set value, not as a return to the default.
    pb::replace(&policy->invalidCharacters, pbStringRetain(invalid));
    policy->invalidCharactersIsDefault = PB_FALSE;
}
PB_BOOL miscPasswordPolicyOptionsInvalidCharactersDefault(miscPasswordPolicyOptions *opt)
{
    PB_ASSERT(opt);
    return opt->invalidCharactersIsDefault;
}
void miscPasswordPolicyOptionsSetInvalidCharactersDefault(miscPasswordPolicyOptions **opt)
{
    resetInvalidCharacters(editPolicy(opt));
}

pbVector *miscPasswordVerficationOptionsBlacklist(miscPasswordPolicyOptions *opt)
{
    PB_ASSERT(opt);
    return pbVectorRetain(opt->blacklist);
}
PB_INT miscPasswordVerficationOptionsBlacklistLength(miscPasswordPolicyOptions *opt)
{
    PB_ASSERT(opt);
    return pbVectorLength(opt->blacklist);
}
// An index at or past the end gives null, so a caller can walk the list until then; a negative one
// is a caller's error. An item that is returned carries a reference for the caller to release.
miscPasswordBlacklistItem *miscPasswordVerficationOptionsBlacklistAt(miscPasswordPolicyOptions *opt, PB_INT idx)
{
    PB_ASSERT(opt);
    PB_ASSERT(idx >= 0);
    if (idx >= pbVectorLength(opt->blacklist)) return nullptr;
    return miscPasswordBlacklistItemFrom(pbVectorObjAt(opt->blacklist, idx));
}
void miscPasswordVerficationOptionsBlacklistClear(miscPasswordPolicyOptions **opt)
{
    pbVectorClear(&editPolicy(opt)->blacklist);
}
void miscPasswordVerficationOptionsBlacklistDelete(miscPasswordPolicyOptions **opt, PB_INT idx)
{
    // The index is passed on as it is, without the range test of the At function, so the caller
    // must keep it within the list.
    pbVectorDelAt(&editPolicy(opt)->blacklist, idx);
}
void miscPasswordVerficationOptionsBlacklistAppend(miscPasswordPolicyOptions **opt, miscPasswordBlacklistItem *item)
{
    PB_ASSERT(item);
    // Typed appends like this one and the restore keep the list to blacklist items, which the
    // casts on reading rely on.
    pbVectorAppendObj(&editPolicy(opt)->blacklist, miscPasswordBlacklistItemObj(item));
}

pbStore *miscPasswordPolicyOptionsStore(miscPasswordPolicyOptions *opt, PB_BOOL full)
{
    PB_ASSERT(opt);
    auto store = pb::adopt(pbStoreCreate());
    // An empty blacklist writes no key, full or not; restoring then finds no array and keeps the
    // empty list.
    if (PB_INT length = pbVectorLength(opt->blacklist)) {
        auto array = pb::adopt(pbStoreCreateArray());
        for (PB_INT i = 0; i < length; i++) {
            // The backing array lends its elements, so the item is not adopted here, unlike one
            // fetched with pbVectorObjAt.
            auto *item = miscPasswordBlacklistItemFrom(pbVectorBacking(opt->blacklist)[i]);
            // Items are written in their short form even when the policy is stored in full.
            pbStoreAppendStore(array.ptr(), pb::adopt(miscPasswordBlacklistItemStore(item, PB_FALSE)).get());
        }
        pbStoreSetStoreCstr(store.ptr(), "blacklist", -1, array.get());
    }
    // A limit of 0 is written and one of -1 is left out, so the two stay distinct after a restore.
    for (int i = 0; i < misc::password::NUMBERS; i++)
        if (opt->numbers[i] >= 0) pbStoreSetValueIntCstr(store.ptr(), kNumberKeys[i], -1, opt->numbers[i]);
    // A derived number is left out of a short store and counted again on restore. A full store
    // writes it, and restoring that makes it a set value which no longer follows the minimums.
    if (full || !opt->constraintAreasIsDefault)
        pbStoreSetValueIntCstr(store.ptr(), "constraintAreas", -1, opt->constraintAreas);
    if (full || !opt->patternsIsDefault) pbStoreSetValueBoolCstr(store.ptr(), "patterns", -1, opt->patterns);
    if (full || !opt->invalidCharactersIsDefault)
        pbStoreSetValueCstr(store.ptr(), "invalidCharacters", -1, opt->invalidCharacters);
    return store.release();
}

// Starts from the defaults and overwrites what the store holds in usable form, so missing or
// negative numbers leave the default in place and the result is never null.
miscPasswordPolicyOptions *miscPasswordPolicyOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto opt = pb::adopt(miscPasswordPolicyOptionsCreate());
    // The new object has no other holder, so its fields can be written directly without
    // editPolicy.
    miscPasswordPolicyOptions *policy = opt.get();
    if (auto invalid = pb::adopt(pbStoreValueCstr(store, "invalidCharacters", -1))) {
        // The reference from the store call passes to the field, so no further retain is needed.
        pb::replace(&policy->invalidCharacters, invalid.release());
        policy->invalidCharactersIsDefault = PB_FALSE;
    }
    // Straight into the fields: the areas' default is made once, below.
    PB_INT value = 0;
    // The value is used only after a successful read, so what an earlier key left in it cannot
    // slip into another number.
    for (Number number : kRestoreOrder)
        if (pbStoreValueIntCstr(store, &value, kNumberKeys[number], -1) && value >= 0) policy->numbers[number] = value;
    if (pbStoreValueIntCstr(store, &value, "constraintAreas", -1) && value >= 0) {
        policy->constraintAreas = value;
        // Presence in the store decides, not the value: a number equal to the derived one still
        // counts as set.
        policy->constraintAreasIsDefault = PB_FALSE;
    }
    PB_BOOL patterns = PB_FALSE;
    if (pbStoreValueBoolCstr(store, &patterns, "patterns", -1)) {
        policy->patterns = PB_BOOL_FROM(patterns);
        policy->patternsIsDefault = PB_FALSE;
    }
    restoreBlacklist(policy, store);
    // Runs after all numbers are in. A store with minDigits 1 and minUpperCase 2 but no
    // constraintAreas ends with 2 areas; without this line the 0 from creation would remain.
    if (policy->constraintAreasIsDefault) policy->constraintAreas = defaultConstraintAreas(policy);
    return opt.release();
}

}  // extern "C"
