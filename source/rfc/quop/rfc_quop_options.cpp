/* Quoted-printable options: seven settings with default markers, driven by one table
   (pb_options_table.h) and compared as marker then value in that order. */
#include "rfc/quop/rfc_quop_options.h"

#include "pb/base/pb_options_table.h"
#include "pb/runtime/pb_ref.h"
#include "rfc/rfc_private.h"

namespace {

// Keeps the settings in an array of slots indexed by this enum, each with a value and a default
// marker. The enum order must match the rows of kSettings, because the same index is used for both
// arrays, and SETTINGS must stay last because it gives their size. Getters read a slot directly.
// Setters go through makePrivate before they write, which is why they take the address of the
// caller's pointer. Creating, copying, comparing, storing and restoring handle the whole array at
// once.
enum Setting {
    FLAGS,
    ENCODE_INPUT_NLF,
    ENCODE_OUTPUT_NLF,
    ENCODE_OUTPUT_LINE_LENGTH,
    DECODE_INPUT_NLF,
    DECODE_OUTPUT_NLF,
    DECODE_MAX_INPUT_LINE_LENGTH,
    SETTINGS
};

/* An input newline setting keeps the low byte of the flags. */
PB_INT inputNlf(PB_INT nlfFlags) { return nlfFlags & 0xFF; }

// Each row holds the name and default of a setting and, for flags, the conversions to and from
// text. The limits 1 and 4 of the two integers are also asserted by their setters, so change both
// places together. In both integers -1 means that there is no limit.
constexpr pb::options::Setting kSettings[SETTINGS] = {
    pb::options::flags("flags", 0, rfcQuopFlagsToString, rfcQuopFlagsFromString),
    pb::options::flags("encodeInputNlf", PB_NLF_FLAG_CRLF, pbNlfFlagsToString, pbNlfFlagsFromString, inputNlf),
    pb::options::flags("encodeOutputNlf", PB_NLF_FLAG_CRLF, pbNlfFlagsToString, pbNlfFlagsFromString, rfc___NlfSingle),
    pb::options::integer("encodeOutputLineLength", 76, 1).orNone(-1),
    pb::options::flags("decodeInputNlf", PB_NLF_FLAG_CRLF, pbNlfFlagsToString, pbNlfFlagsFromString, inputNlf),
    pb::options::flags("decodeOutputNlf", PB_NLF_FLAG_CRLF, pbNlfFlagsToString, pbNlfFlagsFromString, rfc___NlfSingle),
    pb::options::integer("decodeMaxInputLineLength", -1, 4).orNone(-1),
};

}  // namespace

struct rfcQuopOptions {
    pbObj obj;
    pb::options::Slot settings[SETTINGS];
};

namespace {

PB_INT compareOptions(pbObj *objA, pbObj *objB)
{
    return pb::options::compare(rfcQuopOptionsFrom(objA)->settings, rfcQuopOptionsFrom(objB)->settings);
}

rfcQuopOptions *makePrivate(rfcQuopOptions **options)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    // Hands over rfcQuopOptionsCreateFrom as the way to copy, so that a change need not show
    // through other references. *options may point to a different object afterwards, so do not
    // keep an older copy of the pointer across a setter call.
    return pb::makePrivate(options, rfcQuopOptionsCreateFrom);
}

PB_INT get(rfcQuopOptions *options, Setting setting)
{
    PB_ASSERT(options);
    return options->settings[setting].value;
}

PB_BOOL isDefault(rfcQuopOptions *options, Setting setting)
{
    PB_ASSERT(options);
    return options->settings[setting].isDefault != 0;
}

void set(rfcQuopOptions **options, Setting setting, PB_INT value)
{
    // Stores the value as given; range checks and the reduction of newline flags belong to the
    // public setters.
    pb::options::setValue(makePrivate(options)->settings[setting], value);
}

void setDefault(rfcQuopOptions **options, Setting setting)
{
    // The default value comes from the table row, so it is defined in one place only.
    pb::options::setDefault(makePrivate(options)->settings[setting], kSettings[setting]);
}

}  // namespace

// No free function is passed, since the settings own nothing that would have to be released.
PB_TYPE_DEFINE(rfc, RFC_QUOP_OPTIONS, rfcQuopOptions, rfcQuopOptions, nullptr, compareOptions, nullptr);

extern "C" {

rfcQuopOptions *rfcQuopOptionsCreate(void)
{
    auto *options = rfcQuopOptionsCreateObj();
    // The slots get their defaults here, before anyone can read them.
    pb::options::reset(options->settings, kSettings);
    return options;
}

rfcQuopOptions *rfcQuopOptionsCreateFrom(rfcQuopOptions *source)
{
    PB_ASSERT(source);
    auto *options = rfcQuopOptionsCreateObj();
    pb::options::copy(options->settings, source->settings);
    return options;
}

rfcQuopFlags rfcQuopOptionsFlags(rfcQuopOptions *options) { return get(options, FLAGS); }
// The bits are stored as they come, without a call to rfcQuopFlagsNormalize.
void rfcQuopOptionsSetFlags(rfcQuopOptions **options, rfcQuopFlags flags) { set(options, FLAGS, flags); }
PB_BOOL rfcQuopOptionsFlagsDefault(rfcQuopOptions *options) { return isDefault(options, FLAGS); }
void rfcQuopOptionsSetFlagsDefault(rfcQuopOptions **options) { setDefault(options, FLAGS); }

PB_INT rfcQuopOptionsEncodeInputNlf(rfcQuopOptions *options) { return get(options, ENCODE_INPUT_NLF); }
// Bits above the low byte are dropped, so 0x1FF becomes 0xFF. Zero is allowed and stops the
// encoder from recognising newlines, which are then escaped.
void rfcQuopOptionsSetEncodeInputNlf(rfcQuopOptions **options, PB_INT nlfFlags)
{
    set(options, ENCODE_INPUT_NLF, inputNlf(nlfFlags));
}
PB_BOOL rfcQuopOptionsEncodeInputNlfDefault(rfcQuopOptions *options) { return isDefault(options, ENCODE_INPUT_NLF); }
void rfcQuopOptionsSetEncodeInputNlfDefault(rfcQuopOptions **options) { setDefault(options, ENCODE_INPUT_NLF); }

PB_INT rfcQuopOptionsEncodeOutputNlf(rfcQuopOptions *options) { return get(options, ENCODE_OUTPUT_NLF); }
// Applies rfc___NlfSingle, the same function that the table row names, so both places must change
// together.
void rfcQuopOptionsSetEncodeOutputNlf(rfcQuopOptions **options, PB_INT nlfFlags)
{
    set(options, ENCODE_OUTPUT_NLF, rfc___NlfSingle(nlfFlags));
}
PB_BOOL rfcQuopOptionsEncodeOutputNlfDefault(rfcQuopOptions *options) { return isDefault(options, ENCODE_OUTPUT_NLF); }
void rfcQuopOptionsSetEncodeOutputNlfDefault(rfcQuopOptions **options) { setDefault(options, ENCODE_OUTPUT_NLF); }

PB_INT rfcQuopOptionsEncodeOutputLineLength(rfcQuopOptions *options) { return get(options, ENCODE_OUTPUT_LINE_LENGTH); }
PB_BOOL rfcQuopOptionsHasEncodeOutputLineLength(rfcQuopOptions *options)
{
    // Without a length the encoder writes no soft breaks.
    return get(options, ENCODE_OUTPUT_LINE_LENGTH) != -1;
}
void rfcQuopOptionsSetEncodeOutputLineLength(rfcQuopOptions **options, PB_INT lineLength)
{
    // The marker -1 is refused here; rfcQuopOptionsDelEncodeOutputLineLength is the way to remove
    // the limit.
    PB_ASSERT(lineLength >= 1);
    set(options, ENCODE_OUTPUT_LINE_LENGTH, lineLength);
}
// Removing the limit differs from going back to the default, which is 76.
void rfcQuopOptionsDelEncodeOutputLineLength(rfcQuopOptions **options) { set(options, ENCODE_OUTPUT_LINE_LENGTH, -1); }
PB_BOOL rfcQuopOptionsEncodeOutputLineLengthDefault(rfcQuopOptions *options)
{
    return isDefault(options, ENCODE_OUTPUT_LINE_LENGTH);
}
void rfcQuopOptionsSetEncodeOutputLineLengthDefault(rfcQuopOptions **options)
{
    setDefault(options, ENCODE_OUTPUT_LINE_LENGTH);
}

PB_INT rfcQuopOptionsDecodeInputNlf(rfcQuopOptions *options) { return get(options, DECODE_INPUT_NLF); }
// With zero the decoder knows neither hard nor soft breaks, and an = before a line end is then an
// invalid escape.
void rfcQuopOptionsSetDecodeInputNlf(rfcQuopOptions **options, PB_INT nlfFlags)
{
    set(options, DECODE_INPUT_NLF, inputNlf(nlfFlags));
}
PB_BOOL rfcQuopOptionsDecodeInputNlfDefault(rfcQuopOptions *options) { return isDefault(options, DECODE_INPUT_NLF); }
void rfcQuopOptionsSetDecodeInputNlfDefault(rfcQuopOptions **options) { setDefault(options, DECODE_INPUT_NLF); }

PB_INT rfcQuopOptionsDecodeOutputNlf(rfcQuopOptions *options) { return get(options, DECODE_OUTPUT_NLF); }
// This newline replaces whichever input newline was matched at a hard break; soft breaks produce
// no output.
void rfcQuopOptionsSetDecodeOutputNlf(rfcQuopOptions **options, PB_INT nlfFlags)
{
    set(options, DECODE_OUTPUT_NLF, rfc___NlfSingle(nlfFlags));
}
PB_BOOL rfcQuopOptionsDecodeOutputNlfDefault(rfcQuopOptions *options) { return isDefault(options, DECODE_OUTPUT_NLF); }
void rfcQuopOptionsSetDecodeOutputNlfDefault(rfcQuopOptions **options) { setDefault(options, DECODE_OUTPUT_NLF); }

PB_INT rfcQuopOptionsDecodeMaxInputLineLength(rfcQuopOptions *options)
{
    return get(options, DECODE_MAX_INPUT_LINE_LENGTH);
}
PB_BOOL rfcQuopOptionsHasDecodeMaxInputLineLength(rfcQuopOptions *options)
{
    // False for fresh options, since the default is to have no limit.
    return get(options, DECODE_MAX_INPUT_LINE_LENGTH) != -1;
}
void rfcQuopOptionsSetDecodeMaxInputLineLength(rfcQuopOptions **options, PB_INT maxInputLineLength)
{
    // Four columns are just enough for one escape of three characters and the = of a soft break.
    PB_ASSERT(maxInputLineLength >= 4);
    set(options, DECODE_MAX_INPUT_LINE_LENGTH, maxInputLineLength);
}
void rfcQuopOptionsDelDecodeMaxInputLineLength(rfcQuopOptions **options)
{
    set(options, DECODE_MAX_INPUT_LINE_LENGTH, -1);
}
PB_BOOL rfcQuopOptionsDecodeMaxInputLineLengthDefault(rfcQuopOptions *options)
{
    return isDefault(options, DECODE_MAX_INPUT_LINE_LENGTH);
}
// The resulting value is -1, the same as after rfcQuopOptionsDelDecodeMaxInputLineLength.
void rfcQuopOptionsSetDecodeMaxInputLineLengthDefault(rfcQuopOptions **options)
{
    setDefault(options, DECODE_MAX_INPUT_LINE_LENGTH);
}

pbStore *rfcQuopOptionsStore(rfcQuopOptions *options, PB_BOOL full)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    pb::options::store(store.ptr(), options->settings, kSettings, full);
    // Gives the caller the reference that store has held so far.
    return store.release();
}

rfcQuopOptions *rfcQuopOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(rfcQuopOptionsCreate());
    // Writes straight into the slots without makePrivate, which is possible because the object was
    // just created and nobody else holds it. The defaults are already in place when the store is
    // read.
    pb::options::restore(store, options->settings, kSettings);
    return options.release();
}

}  // extern "C"
