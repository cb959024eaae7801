/* Quoted-printable options: seven settings, each stored as marker then value, compared as
   fourteen signed numbers in that order. */
#include "rfc/quop/rfc_quop_options.h"

#include "pb/runtime/pb_ref.h"
#include "rfc/rfc_private.h"

namespace {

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

enum class Kind { Flags, Nlf, Length };

struct Key {
    const char *name;
    Kind kind;
};

constexpr Key KEYS[SETTINGS] = {
    {"flags", Kind::Flags},
    {"encodeInputNlf", Kind::Nlf},
    {"encodeOutputNlf", Kind::Nlf},
    {"encodeOutputLineLength", Kind::Length},
    {"decodeInputNlf", Kind::Nlf},
    {"decodeOutputNlf", Kind::Nlf},
    {"decodeMaxInputLineLength", Kind::Length},
};

constexpr PB_INT DEFAULTS[SETTINGS] = {0, PB_NLF_FLAG_CRLF, PB_NLF_FLAG_CRLF, 76, PB_NLF_FLAG_CRLF, PB_NLF_FLAG_CRLF, -1};

}  // namespace

struct rfcQuopOptions {
    pbObj obj;
    struct {
        PB_INT isDefault;
        PB_INT value;
    } settings[SETTINGS];
};

namespace {

PB_INT compareOptions(pbObj *objA, pbObj *objB)
{
    const rfcQuopOptions *a = rfcQuopOptionsFrom(objA);
    const rfcQuopOptions *b = rfcQuopOptionsFrom(objB);
    for (int i = 0; i < SETTINGS; i++) {
        if (a->settings[i].isDefault != b->settings[i].isDefault)
            return a->settings[i].isDefault < b->settings[i].isDefault ? -1 : 1;
        if (a->settings[i].value != b->settings[i].value) return a->settings[i].value < b->settings[i].value ? -1 : 1;
    }
    return 0;
}

rfcQuopOptions *makePrivate(rfcQuopOptions **options)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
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
    rfcQuopOptions *o = makePrivate(options);
    o->settings[setting].isDefault = PB_FALSE;
    o->settings[setting].value = value;
}

void setDefault(rfcQuopOptions **options, Setting setting)
{
    rfcQuopOptions *o = makePrivate(options);
    o->settings[setting].isDefault = PB_TRUE;
    o->settings[setting].value = DEFAULTS[setting];
}

}  // namespace

PB_TYPE_DEFINE(rfc, RFC_QUOP_OPTIONS, rfcQuopOptions, rfcQuopOptions, nullptr, compareOptions, nullptr);

extern "C" {

rfcQuopOptions *rfcQuopOptionsCreate(void)
{
    auto *options = rfcQuopOptionsCreateObj();
    for (int i = 0; i < SETTINGS; i++) {
        options->settings[i].isDefault = PB_TRUE;
        options->settings[i].value = DEFAULTS[i];
    }
    return options;
}

rfcQuopOptions *rfcQuopOptionsCreateFrom(rfcQuopOptions *source)
{
    PB_ASSERT(source);
    auto *options = rfcQuopOptionsCreateObj();
    for (int i = 0; i < SETTINGS; i++) options->settings[i] = source->settings[i];
    return options;
}

rfcQuopFlags rfcQuopOptionsFlags(rfcQuopOptions *options) { return get(options, FLAGS); }
void rfcQuopOptionsSetFlags(rfcQuopOptions **options, rfcQuopFlags flags) { set(options, FLAGS, flags); }
PB_BOOL rfcQuopOptionsFlagsDefault(rfcQuopOptions *options) { return isDefault(options, FLAGS); }
void rfcQuopOptionsSetFlagsDefault(rfcQuopOptions **options) { setDefault(options, FLAGS); }

PB_INT rfcQuopOptionsEncodeInputNlf(rfcQuopOptions *options) { return get(options, ENCODE_INPUT_NLF); }
void rfcQuopOptionsSetEncodeInputNlf(rfcQuopOptions **options, PB_INT nlfFlags)
{
    set(options, ENCODE_INPUT_NLF, nlfFlags & 0xFF);
}
PB_BOOL rfcQuopOptionsEncodeInputNlfDefault(rfcQuopOptions *options) { return isDefault(options, ENCODE_INPUT_NLF); }
void rfcQuopOptionsSetEncodeInputNlfDefault(rfcQuopOptions **options) { setDefault(options, ENCODE_INPUT_NLF); }

PB_INT rfcQuopOptionsEncodeOutputNlf(rfcQuopOptions *options) { return get(options, ENCODE_OUTPUT_NLF); }
void rfcQuopOptionsSetEncodeOutputNlf(rfcQuopOptions **options, PB_INT nlfFlags)
{
    set(options, ENCODE_OUTPUT_NLF, rfc___NlfSingle(nlfFlags));
}
PB_BOOL rfcQuopOptionsEncodeOutputNlfDefault(rfcQuopOptions *options) { return isDefault(options, ENCODE_OUTPUT_NLF); }
void rfcQuopOptionsSetEncodeOutputNlfDefault(rfcQuopOptions **options) { setDefault(options, ENCODE_OUTPUT_NLF); }

PB_INT rfcQuopOptionsEncodeOutputLineLength(rfcQuopOptions *options) { return get(options, ENCODE_OUTPUT_LINE_LENGTH); }
PB_BOOL rfcQuopOptionsHasEncodeOutputLineLength(rfcQuopOptions *options)
{
    return get(options, ENCODE_OUTPUT_LINE_LENGTH) != -1;
}
void rfcQuopOptionsSetEncodeOutputLineLength(rfcQuopOptions **options, PB_INT lineLength)
{
    PB_ASSERT(lineLength >= 1);
    set(options, ENCODE_OUTPUT_LINE_LENGTH, lineLength);
}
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
void rfcQuopOptionsSetDecodeInputNlf(rfcQuopOptions **options, PB_INT nlfFlags)
{
    set(options, DECODE_INPUT_NLF, nlfFlags & 0xFF);
}
PB_BOOL rfcQuopOptionsDecodeInputNlfDefault(rfcQuopOptions *options) { return isDefault(options, DECODE_INPUT_NLF); }
void rfcQuopOptionsSetDecodeInputNlfDefault(rfcQuopOptions **options) { setDefault(options, DECODE_INPUT_NLF); }

PB_INT rfcQuopOptionsDecodeOutputNlf(rfcQuopOptions *options) { return get(options, DECODE_OUTPUT_NLF); }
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
    return get(options, DECODE_MAX_INPUT_LINE_LENGTH) != -1;
}
void rfcQuopOptionsSetDecodeMaxInputLineLength(rfcQuopOptions **options, PB_INT maxInputLineLength)
{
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
void rfcQuopOptionsSetDecodeMaxInputLineLengthDefault(rfcQuopOptions **options)
{
    setDefault(options, DECODE_MAX_INPUT_LINE_LENGTH);
}

pbStore *rfcQuopOptionsStore(rfcQuopOptions *options, PB_BOOL full)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    for (int i = 0; i < SETTINGS; i++) {
        if (!full && options->settings[i].isDefault) continue;
        const PB_INT value = options->settings[i].value;
        switch (KEYS[i].kind) {
        case Kind::Flags:
            pbStoreSetValueCstr(store.ptr(), KEYS[i].name, -1, pb::adopt(rfcQuopFlagsToString(value)).get());
            break;
        case Kind::Nlf:
            pbStoreSetValueCstr(store.ptr(), KEYS[i].name, -1, pb::adopt(pbNlfFlagsToString(value)).get());
            break;
        case Kind::Length:
            pbStoreSetValueIntCstr(store.ptr(), KEYS[i].name, -1, value);
            break;
        }
    }
    return store.release();
}

rfcQuopOptions *rfcQuopOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(rfcQuopOptionsCreate());
    if (auto text = pb::adopt(pbStoreValueCstr(store, "flags", -1)))
        rfcQuopOptionsSetFlags(options.ptr(), rfcQuopFlagsFromString(text.get()));
    struct NlfSetter {
        const char *name;
        void (*set)(rfcQuopOptions **, PB_INT);
    } const nlfSetters[] = {
        {"encodeInputNlf", rfcQuopOptionsSetEncodeInputNlf},
        {"encodeOutputNlf", rfcQuopOptionsSetEncodeOutputNlf},
        {"decodeInputNlf", rfcQuopOptionsSetDecodeInputNlf},
        {"decodeOutputNlf", rfcQuopOptionsSetDecodeOutputNlf},
    };
    for (const NlfSetter &setter : nlfSetters)
        if (auto text = pb::adopt(pbStoreValueCstr(store, setter.name, -1)))
            setter.set(options.ptr(), pbNlfFlagsFromString(text.get()));
    PB_INT length = 0;
    if (pbStoreValueIntCstr(store, &length, "encodeOutputLineLength", -1)) {
        if (length == -1)
            rfcQuopOptionsDelEncodeOutputLineLength(options.ptr());
        else if (length >= 1)
            rfcQuopOptionsSetEncodeOutputLineLength(options.ptr(), length);
    }
    if (pbStoreValueIntCstr(store, &length, "decodeMaxInputLineLength", -1)) {
        if (length == -1)
            rfcQuopOptionsDelDecodeMaxInputLineLength(options.ptr());
        else if (length >= 4)
            rfcQuopOptionsSetDecodeMaxInputLineLength(options.ptr(), length);
    }
    return options.release();
}

}  // extern "C"
