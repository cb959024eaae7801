/* Option sequences. */
#include "pb/base/pb_opt_seq.h"

#include "pb/base/pb_boxed_bool.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_boxed_null.h"
#include "pb/base/pb_boxed_real.h"
#include "pb/base/pb_range_map.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_real.h"

// Parses an argument vector one step at a time: a step takes items out of the vector and leaves
// its result (identifier, option text, argument, error message) in the object, where the getters
// read it until the next step clears it. After creation the caller alternates between asking
// whether items remain and taking a step. The step loop sorts an item into long option, short
// option, double hyphen or plain argument, and applies the ONCE and IGNORE flags to what the two
// option readers return. The typed getters convert the stored argument anew on each call.
struct pbOptSeq {
    pbObj obj;
    pbOptDef *def;
    pbVector *argv;  // the items not yet consumed
    PB_INT id;
    PB_INT idSecondary;
    pbString *opt;  // the option as written in the last step
    pbObj *arg;
    pbString *error;
    pbRangeMap *once;  // identifiers of the ONCE options seen so far
    // Starts true and is cleared by a double hyphen, or when a whole scan finds only passed-over
    // items; no step sets it again.
    PB_BOOL optionsEnabled;
    PB_INT bundleIdx;  // index of the rest of a shortened item, read as short options only; -1: none
};

namespace {

void seqFree(pbObj *obj)
{
    pbOptSeq *seq = (pbOptSeq *)obj;
    if (seq->def) pbOptDefRelease(seq->def);
    if (seq->argv) pbVectorRelease(seq->argv);
    if (seq->opt) pbStringRelease(seq->opt);
    if (seq->arg) pbObjRelease(seq->arg);
    if (seq->error) pbStringRelease(seq->error);
    if (seq->once) pbRangeMapRelease(seq->once);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_OPT_SEQ, pbOptSeq, pbOptSeq, seqFree, nullptr, nullptr);

namespace {

constexpr PB_CHAR kHyphen = '-';

/* 2^63, the first real above every signed 64-bit integer. */
constexpr PB_REAL kTwoPow63 = 9223372036854775808.0;

PB_INT itemCount(pbOptSeq *seq) { return pbVectorLength(seq->argv); }

bool isString(pbObj *obj) { return obj && pbObjSort(obj) == pbStringSort(); }

bool isDoubleHyphen(pbObj *obj)
{
    if (!isString(obj)) return false;
    pbString *pbs = pbStringFrom(obj);
    return pbStringLength(pbs) == 2 && pbStringCharAt(pbs, 0) == kHyphen && pbStringCharAt(pbs, 1) == kHyphen;
}

/* A trailing double hyphen never comes out as an argument. */
void dropLoneDoubleHyphen(pbOptSeq *seq)
{
    // The rest of "-a-" is the short option "-", not a double hyphen.
    if (itemCount(seq) != 1 || seq->bundleIdx == 0) return;
    auto item = pb::adopt(pbVectorObjAt(seq->argv, 0));
    if (isDoubleHyphen(item.get())) pbVectorClear(&seq->argv);
}

/* Removes the item at idx and hands out a reference to it. */
pb::Ref<pbObj> takeItem(pbOptSeq *seq, PB_INT idx)
{
    // The reference is taken before the removal, so the item outlives its place in the vector.
    auto item = pb::adopt(pbVectorObjAt(seq->argv, idx));
    pbVectorDelAt(&seq->argv, idx);
    return item;
}

void setOpt(pbOptSeq *seq, pb::Ref<pbString> opt) { pb::replace(&seq->opt, opt.release()); }
void setArg(pbOptSeq *seq, pb::Ref<pbObj> arg) { pb::replace(&seq->arg, arg.release()); }

/* Fails the step with code; the message names the option text where it has a placeholder. */
PB_INT seqFail(pbOptSeq *seq, PB_INT code)
{
    // Indexed by the negated code less one: -3 reads entry 2, "argument missing". A new code needs
    // its entry at the matching place.
    static constexpr const char *kMessages[] = {
        "%s: option undefined",
        "%s: ambiguous",
        "%s: argument missing",
        "%s: argument disallowed",
        "%s: multiple options disallowed",
        "%s: abbreviated option disallowed",
        "non-option argument disallowed",
    };
    PB_ASSERT(code <= -1 && code >= -7);
    pbString *message = code == PB_OPT_SEQ_ERROR_NON_OPTION
                            ? pbStringCreateFromCstr(kMessages[-code - 1], -1)
                            : pbStringCreateFromFormatCstr(kMessages[-code - 1], -1, seq->opt);
    pb::replace(&seq->error, message);
    return code;
}

/* A non-option argument: the item at idx. */
PB_INT nonOption(pbOptSeq *seq, PB_INT idx)
{
    // The item is consumed even when it is refused below, so the caller can go on with the next
    // step after the error.
    auto item = takeItem(seq, idx);
    const PB_INT argOnly = pbOptDefArgOnly(seq->def);
    if (argOnly < 0) return seqFail(seq, PB_OPT_SEQ_ERROR_NON_OPTION);
    setArg(seq, std::move(item));
    return argOnly;
}

/* A long option: the item at idx begins with two hyphens and is longer. */
PB_INT longOption(pbOptSeq *seq, PB_INT idx, pbString *item)
{
    // "--out=x" has length 7 and its equals sign at 5: the name is the 3 characters from index 2,
    // "out", the option text the first 5, "--out", and the value the last 7 - 5 - 1 = 1, "x".
    const PB_INT length = pbStringLength(item);
    const PB_INT equals = pbStringFindChar(item, 2, '=');
    const bool hasValue = equals >= 0;
    const PB_INT nameEnd = hasValue ? equals : length;
    auto name = pb::adopt(pbStringCreateFromInner(item, 2, nameEnd - 2));
    setOpt(seq, pb::adopt(pbStringCreateFromLeading(item, nameEnd)));
    if (hasValue) {
        auto value = pb::adopt(pbStringCreateFromTrailing(item, length - equals - 1));
        setArg(seq, pb::adopt(pbStringObj(value.release())));
    }
    pbVectorDelAt(&seq->argv, idx);  // item stays alive: the caller holds it

    // "--=value" names no option; the lookup needs a name.
    if (pbStringLength(name.get()) == 0) return seqFail(seq, PB_OPT_SEQ_ERROR_UNDEFINED);
    PB_BOOL abbreviated = PB_FALSE;
    const PB_INT id = pbOptDefLongOpt(seq->def, name.get(), PB_TRUE, &abbreviated);
    // The lookup's -1 and -2 are the same numbers as the undefined and ambiguous codes, so they
    // pass through as the step's result.
    if (id < 0) return seqFail(seq, id);

    const PB_INT flags = pbOptDefFlags(seq->def, id);
    const bool abbreviationRefused = abbreviated && (flags & PB_OPT_FLAG_NO_ABBREV);
    if (flags & PB_OPT_FLAG_ARGUMENT) {
        if (!hasValue) {
            // The option itself is already removed, so idx now points at the item after it; idx
            // equal to the count means there is none. That item is taken whatever it looks like,
            // even "--x".
            if (idx >= itemCount(seq)) return seqFail(seq, PB_OPT_SEQ_ERROR_ARGUMENT_MISSING);
            setArg(seq, takeItem(seq, idx));
        }
        // Refused only after the argument is taken, so the failed option's argument does not turn
        // up as an item of the next step.
        if (abbreviationRefused) return seqFail(seq, PB_OPT_SEQ_ERROR_ABBREVIATED);
    } else {
        if (abbreviationRefused) return seqFail(seq, PB_OPT_SEQ_ERROR_ABBREVIATED);
        if (hasValue) return seqFail(seq, PB_OPT_SEQ_ERROR_ARGUMENT_DISALLOWED);
    }
    return id;
}

/* A short option: the item at idx is a hyphen, a character and possibly more. */
PB_INT shortOption(pbOptSeq *seq, PB_INT idx, pbString *item)
{
    const PB_INT length = pbStringLength(item);
    const PB_CHAR ch = pbStringCharAt(item, 1);
    const PB_CHAR optChars[2] = {kHyphen, ch};
    setOpt(seq, pb::adopt(pbStringCreateFromCharsCopy(optChars, 2)));
    const bool shortened = length > 2;
    if (shortened) {
        // Dropping the character at index 1 keeps the hyphen: "-abc" leaves "-bc" in the same
        // place. This comes before the lookup, so after an undefined "-a" the next step goes on
        // with "-b".
        auto rest = pb::adopt(pbStringCreateFromOuter(item, 1, 1));
        pbVectorSetObjAt(&seq->argv, idx, pbStringObj(rest.get()));
        seq->bundleIdx = idx;
    } else {
        pbVectorDelAt(&seq->argv, idx);
    }

    // A string may hold values above U+10FFFF; no option is bound to them.
    const PB_INT id = PB_CHAR_OK(ch) ? pbOptDefShortOpt(seq->def, ch) : -1;
    if (id < 0) return seqFail(seq, PB_OPT_SEQ_ERROR_UNDEFINED);
    if (pbOptDefFlags(seq->def, id) & PB_OPT_FLAG_ARGUMENT) {
        // The rest is the argument, not more options: "-ofile" has length 6, so the last 4
        // characters, "file", are taken and the shortened item stored above is removed again.
        if (shortened) {
            auto value = pb::adopt(pbStringCreateFromTrailing(item, length - 2));
            setArg(seq, pb::adopt(pbStringObj(value.release())));
            pbVectorDelAt(&seq->argv, idx);
            seq->bundleIdx = -1;
        } else {
            if (idx >= itemCount(seq)) return seqFail(seq, PB_OPT_SEQ_ERROR_ARGUMENT_MISSING);
            setArg(seq, takeItem(seq, idx));
        }
    }
    return id;
}

PB_INT step(pbOptSeq *seq)
{
    const PB_BOOL reorder = pbOptDefReorder(seq->def);
    for (;;) {
        // Each round scans from the front again, so items passed over before a double hyphen come
        // out first, in their order.
        PB_INT idx = 0;
        bool restart = false;
        while (!restart && idx < itemCount(seq)) {
            auto item = pb::adopt(pbVectorObjAt(seq->argv, idx));
            if (!isString(item.get())) {
                if (reorder && seq->optionsEnabled) {
                    idx++;
                    continue;
                }
                return nonOption(seq, idx);
            }
            pbString *text = pbStringFrom(item.get());
            // A shortened item holds short options only: "-a-" is "-a" and the undefined "-".
            const bool bundled = idx == seq->bundleIdx;
            // The mark holds for one reading; shortOption sets it again if characters are still
            // left after this one.
            seq->bundleIdx = -1;
            if (!bundled) {
                if (!seq->optionsEnabled || pbStringLength(text) < 2 || pbStringCharAt(text, 0) != kHyphen)
                    return nonOption(seq, idx);
                if (isDoubleHyphen(item.get())) {
                    seq->optionsEnabled = PB_FALSE;
                    pbVectorDelAt(&seq->argv, idx);
                    restart = true;
                    continue;
                }
            }
            const PB_INT id = !bundled && pbStringCharAt(text, 1) == kHyphen ? longOption(seq, idx, text)
                                                                              : shortOption(seq, idx, text);
            if (id < 0) return id;
            const PB_INT flags = pbOptDefFlags(seq->def, id);
            if (flags & PB_OPT_FLAG_ONCE) {
                // The check goes by identifier, so a short and a long name bound to the same one
                // count together; the repeat is already consumed when it fails.
                if (pbRangeMapHasIntKey(seq->once, id)) return seqFail(seq, PB_OPT_SEQ_ERROR_MULTIPLE);
                auto seen = pb::adopt(pbBoxedNullCreate());
                pbRangeMapSetIntKey(&seq->once, id, pbBoxedNullObj(seen.get()));
            }
            // Tested after ONCE, so a repeated option fails even when it is also to be ignored.
            if (!(flags & PB_OPT_FLAG_IGNORE)) return id;
            // Ignored: scanning goes on with the item that now stands at idx.
            pb::replace(&seq->opt, nullptr);
            pb::replace(&seq->arg, nullptr);
        }
        // Ignored options (or a double hyphen after them) may have used up the last items.
        if (itemCount(seq) == 0) return PB_OPT_SEQ_NOTHING;
        // Every remaining item was passed over: they come out as non-option arguments.
        if (!restart) seq->optionsEnabled = PB_FALSE;
    }
}

pbString *argText(pbOptSeq *seq) { return seq->arg ? pbObjToString(seq->arg) : nullptr; }

bool sortIs(pbObj *obj, pbSort *sort) { return obj && pbObjSort(obj) == sort; }

bool scanInt(pbOptSeq *seq, PB_INT *value)
{
    *value = 0;
    if (!seq->arg) return false;
    if (sortIs(seq->arg, pbBoxedIntSort())) {
        *value = pbBoxedIntValue(pbBoxedIntFrom(seq->arg));
        return true;
    }
    if (sortIs(seq->arg, pbBoxedRealSort())) {
        // 7.0 gives 7 and 7.5 is refused; -2^63 passes because a signed 64-bit integer can hold
        // it.
        const PB_REAL real = pbBoxedRealValue(pbBoxedRealFrom(seq->arg));
        // 2^63 itself is left out: no signed 64-bit integer holds it.
        if (!pbRealEquals(real, pbRealTrunc(real)) || real < -kTwoPow63 || real >= kTwoPow63) return false;
        *value = pbRealToInt(real);
        return true;
    }
    auto text = pb::adopt(argText(seq));
    PB_INT scanned = 0, consumed = 0;
    // The scan must use up the whole text: "12x" stops after 2 of 3 characters and is no integer.
    if (!pbStringScanInt(text.get(), 0, -1, -1, &scanned, &consumed) || consumed != pbStringLength(text.get()))
        return false;
    *value = scanned;
    return true;
}

bool scanReal(pbOptSeq *seq, PB_REAL *value)
{
    *value = 0.0;
    if (!seq->arg) return false;
    if (sortIs(seq->arg, pbBoxedRealSort())) {
        *value = pbBoxedRealValue(pbBoxedRealFrom(seq->arg));
        return true;
    }
    if (sortIs(seq->arg, pbBoxedIntSort())) {
        *value = (PB_REAL)pbBoxedIntValue(pbBoxedIntFrom(seq->arg));
        return true;
    }
    auto text = pb::adopt(argText(seq));
    PB_REAL scanned = 0.0;
    PB_INT consumed = 0;
    if (!pbStringScanReal(text.get(), 0, -1, -1, &scanned, &consumed) || consumed != pbStringLength(text.get()))
        return false;
    *value = scanned;
    return true;
}

/* The boxed boolean's value, else the complete scan of the string form. */
bool scanBool(pbOptSeq *seq, PB_BOOL allowNumber, PB_BOOL *value)
{
    *value = PB_FALSE;
    if (!seq->arg) return false;
    if (sortIs(seq->arg, pbBoxedBoolSort())) {
        *value = pbBoxedBoolValue(pbBoxedBoolFrom(seq->arg));
        return true;
    }
    auto text = pb::adopt(argText(seq));
    PB_BOOL scanned = PB_FALSE;
    PB_INT consumed = 0;
    if (!pbStringScanBool(text.get(), 0, -1, allowNumber, &scanned, &consumed) ||
        consumed != pbStringLength(text.get()))
        return false;
    *value = scanned;
    return true;
}

}  // namespace

extern "C" {

pbOptSeq *pbOptSeqCreate(pbOptDef *def, pbVector *argv)
{
    PB_ASSERT(def);
    PB_ASSERT(argv);
    pbOptSeq *seq = pbOptSeqCreateObj();
    seq->def = pbOptDefRetain(def);
    seq->argv = pbVectorRetain(argv);
    if (pbOptDefStringize(def)) pbVectorStringize(&seq->argv);
    seq->once = pbRangeMapCreateAutoCollapsing();
    seq->optionsEnabled = PB_TRUE;
    // Index 0 is a real position, so -1 has to be set here; with 0 the first item would be read as
    // short options.
    seq->bundleIdx = -1;
    // A vector holding just "--" is emptied here, so there is no first step to take.
    dropLoneDoubleHyphen(seq);
    return seq;
}

// True promises a step, not a result: if the remaining options are all ignored, that step gives
// PB_OPT_SEQ_NOTHING.
PB_BOOL pbOptSeqHasNext(pbOptSeq *seq)
{
    PB_ASSERT(seq);
    return itemCount(seq) > 0;
}

PB_INT pbOptSeqNext(pbOptSeq *seq)
{
    PB_ASSERT(seq);
    const PB_INT length = itemCount(seq);
    PB_ASSERT(length);
    // Cleared before the step, so the getters tell about this step alone; references handed out
    // earlier stay with their holders.
    pb::replace(&seq->opt, nullptr);
    pb::replace(&seq->arg, nullptr);
    pb::replace(&seq->error, nullptr);
    const PB_INT id = step(seq);
    seq->id = id;
    seq->idSecondary = id;
    // After "-v" in "-v --" one double hyphen is left; removing it now makes pbOptSeqHasNext false
    // at once.
    dropLoneDoubleHyphen(seq);
    return id;
}

PB_INT pbOptSeqId(pbOptSeq *seq)
{
    PB_ASSERT(seq);
    return seq->id;
}

// Gives the same number as pbOptSeqId, since a step sets both fields from one result.
PB_INT pbOptSeqIdSecondary(pbOptSeq *seq)
{
    PB_ASSERT(seq);
    return seq->idSecondary;
}

PB_BOOL pbOptSeqHasOpt(pbOptSeq *seq)
{
    PB_ASSERT(seq);
    return seq->opt != nullptr;
}

pbString *pbOptSeqOpt(pbOptSeq *seq)
{
    PB_ASSERT(seq);
    return seq->opt ? pbStringRetain(seq->opt) : nullptr;
}

PB_BOOL pbOptSeqHasArg(pbOptSeq *seq)
{
    PB_ASSERT(seq);
    return seq->arg != nullptr;
}

pbObj *pbOptSeqArgObj(pbOptSeq *seq)
{
    PB_ASSERT(seq);
    return seq->arg ? pbObjRetain(seq->arg) : nullptr;
}

pbString *pbOptSeqArgString(pbOptSeq *seq)
{
    PB_ASSERT(seq);
    return argText(seq);
}

PB_BOOL pbOptSeqArgIsInt(pbOptSeq *seq)
{
    PB_ASSERT(seq);
    PB_INT value;
    return scanInt(seq, &value) ? PB_TRUE : PB_FALSE;
}

// 0 is also the answer for an argument that is no integer; pbOptSeqArgIsInt tells the two apart.
PB_INT pbOptSeqArgInt(pbOptSeq *seq)
{
    PB_ASSERT(seq);
    PB_INT value;
    return scanInt(seq, &value) ? value : 0;
}

PB_BOOL pbOptSeqArgIsReal(pbOptSeq *seq)
{
    PB_ASSERT(seq);
    PB_REAL value;
    return scanReal(seq, &value) ? PB_TRUE : PB_FALSE;
}

PB_REAL pbOptSeqArgReal(pbOptSeq *seq)
{
    PB_ASSERT(seq);
    PB_REAL value;
    return scanReal(seq, &value) ? value : 0.0;
}

PB_BOOL pbOptSeqArgIsBool(pbOptSeq *seq, PB_BOOL allowNumber)
{
    PB_ASSERT(seq);
    PB_REAL real;
    if (allowNumber && scanReal(seq, &real)) return PB_TRUE;
    PB_BOOL value;
    return scanBool(seq, allowNumber, &value) ? PB_TRUE : PB_FALSE;
}

PB_BOOL pbOptSeqArgBool(pbOptSeq *seq, PB_BOOL allowNumber)
{
    PB_ASSERT(seq);
    PB_BOOL value;
    return scanBool(seq, allowNumber, &value) ? value : PB_FALSE;
}

PB_BOOL pbOptSeqHasError(pbOptSeq *seq)
{
    PB_ASSERT(seq);
    return seq->error != nullptr;
}

// Set by a failed step alone: PB_OPT_SEQ_NOTHING is negative too but leaves no message.
pbString *pbOptSeqError(pbOptSeq *seq)
{
    PB_ASSERT(seq);
    return seq->error ? pbStringRetain(seq->error) : nullptr;
}

// Includes the shortened rest of a short option item: after "-a" from "-abc" it holds "-bc".
pbVector *pbOptSeqRemainingArgv(pbOptSeq *seq)
{
    PB_ASSERT(seq);
    return pbVectorRetain(seq->argv);
}

}  // extern "C"
