/* Base options: six fields, marker before setting, compared in that order. */
#include "rfc/base/rfc_base_options.h"

#include "pb/runtime/pb_ref.h"
#include "rfc/rfc_private.h"

struct rfcBaseOptions {
    pbObj obj;
    PB_INT flagsDefault;
    PB_INT flags;
    PB_INT outputNlfDefault;
    PB_INT outputNlf;
    PB_INT outputLineLengthDefault;
    PB_INT outputLineLength;
};

namespace {

PB_INT compareOptions(pbObj *objA, pbObj *objB)
{
    const rfcBaseOptions *a = rfcBaseOptionsFrom(objA);
    const rfcBaseOptions *b = rfcBaseOptionsFrom(objB);
    const PB_INT fieldsA[] = {a->flagsDefault, a->flags, a->outputNlfDefault, a->outputNlf,
                              a->outputLineLengthDefault, a->outputLineLength};
    const PB_INT fieldsB[] = {b->flagsDefault, b->flags, b->outputNlfDefault, b->outputNlf,
                              b->outputLineLengthDefault, b->outputLineLength};
    for (size_t i = 0; i < sizeof fieldsA / sizeof fieldsA[0]; i++)
        if (fieldsA[i] != fieldsB[i]) return fieldsA[i] < fieldsB[i] ? -1 : 1;
    return 0;
}

rfcBaseOptions *makePrivate(rfcBaseOptions **options)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    return pb::makePrivate(options, rfcBaseOptionsCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(rfc, RFC_BASE_OPTIONS, rfcBaseOptions, rfcBaseOptions, nullptr, compareOptions, nullptr);

extern "C" {

rfcBaseOptions *rfcBaseOptionsCreate(void)
{
    auto *options = rfcBaseOptionsCreateObj();
    options->flagsDefault = PB_TRUE;
    options->flags = 0;
    options->outputNlfDefault = PB_TRUE;
    options->outputNlf = PB_NLF_FLAG_CRLF;
    options->outputLineLengthDefault = PB_TRUE;
    options->outputLineLength = -1;
    return options;
}

rfcBaseOptions *rfcBaseOptionsCreateFrom(rfcBaseOptions *source)
{
    PB_ASSERT(source);
    auto *options = rfcBaseOptionsCreateObj();
    options->flagsDefault = source->flagsDefault;
    options->flags = source->flags;
    options->outputNlfDefault = source->outputNlfDefault;
    options->outputNlf = source->outputNlf;
    options->outputLineLengthDefault = source->outputLineLengthDefault;
    options->outputLineLength = source->outputLineLength;
    return options;
}

rfcBaseFlags rfcBaseOptionsFlags(rfcBaseOptions *options)
{
    PB_ASSERT(options);
    return options->flags;
}

PB_BOOL rfcBaseOptionsFlagsDefault(rfcBaseOptions *options)
{
    PB_ASSERT(options);
    return options->flagsDefault != 0;
}

void rfcBaseOptionsSetFlags(rfcBaseOptions **options, rfcBaseFlags flags)
{
    rfcBaseOptions *o = makePrivate(options);
    o->flagsDefault = PB_FALSE;
    o->flags = rfcBaseFlagsNormalize(flags);
}

void rfcBaseOptionsSetFlagsDefault(rfcBaseOptions **options)
{
    rfcBaseOptions *o = makePrivate(options);
    o->flagsDefault = PB_TRUE;
    o->flags = 0;
}

PB_INT rfcBaseOptionsOutputNlf(rfcBaseOptions *options)
{
    PB_ASSERT(options);
    return options->outputNlf;
}

PB_BOOL rfcBaseOptionsOutputNlfDefault(rfcBaseOptions *options)
{
    PB_ASSERT(options);
    return options->outputNlfDefault != 0;
}

void rfcBaseOptionsSetOutputNlf(rfcBaseOptions **options, PB_INT nlfFlags)
{
    rfcBaseOptions *o = makePrivate(options);
    o->outputNlfDefault = PB_FALSE;
    o->outputNlf = rfc___NlfSingle(nlfFlags);
}

void rfcBaseOptionsSetOutputNlfDefault(rfcBaseOptions **options)
{
    rfcBaseOptions *o = makePrivate(options);
    o->outputNlfDefault = PB_TRUE;
    o->outputNlf = PB_NLF_FLAG_CRLF;
}

PB_INT rfcBaseOptionsOutputLineLength(rfcBaseOptions *options)
{
    PB_ASSERT(options);
    return options->outputLineLength;
}

PB_BOOL rfcBaseOptionsHasOutputLineLength(rfcBaseOptions *options)
{
    PB_ASSERT(options);
    return options->outputLineLength != -1;
}

PB_BOOL rfcBaseOptionsOutputLineLengthDefault(rfcBaseOptions *options)
{
    PB_ASSERT(options);
    return options->outputLineLengthDefault != 0;
}

void rfcBaseOptionsSetOutputLineLength(rfcBaseOptions **options, PB_INT lineLength)
{
    PB_ASSERT(lineLength >= 1);
    rfcBaseOptions *o = makePrivate(options);
    o->outputLineLengthDefault = PB_FALSE;
    o->outputLineLength = lineLength;
}

void rfcBaseOptionsDelOutputLineLength(rfcBaseOptions **options)
{
    rfcBaseOptions *o = makePrivate(options);
    o->outputLineLengthDefault = PB_FALSE;
    o->outputLineLength = -1;
}

void rfcBaseOptionsSetOutputLineLengthDefault(rfcBaseOptions **options)
{
    rfcBaseOptions *o = makePrivate(options);
    o->outputLineLengthDefault = PB_TRUE;
    o->outputLineLength = -1;
}

pbStore *rfcBaseOptionsStore(rfcBaseOptions *options, PB_BOOL full)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    if (full || !options->flagsDefault) {
        auto text = pb::adopt(rfcBaseFlagsToString(options->flags));
        pbStoreSetValueCstr(store.ptr(), "flags", -1, text.get());
    }
    if (full || !options->outputNlfDefault) {
        auto text = pb::adopt(pbNlfFlagsToString(options->outputNlf));
        pbStoreSetValueCstr(store.ptr(), "outputNlf", -1, text.get());
    }
    if (full || !options->outputLineLengthDefault)
        pbStoreSetValueIntCstr(store.ptr(), "outputLineLength", -1, options->outputLineLength);
    return store.release();
}

rfcBaseOptions *rfcBaseOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(rfcBaseOptionsCreate());
    if (auto text = pb::adopt(pbStoreValueCstr(store, "flags", -1)))
        rfcBaseOptionsSetFlags(options.ptr(), rfcBaseFlagsFromString(text.get()));
    if (auto text = pb::adopt(pbStoreValueCstr(store, "outputNlf", -1)))
        rfcBaseOptionsSetOutputNlf(options.ptr(), pbNlfFlagsFromString(text.get()));
    PB_INT lineLength = 0;
    if (pbStoreValueIntCstr(store, &lineLength, "outputLineLength", -1)) {
        if (lineLength == -1)
            rfcBaseOptionsDelOutputLineLength(options.ptr());
        else if (lineLength >= 1)
            rfcBaseOptionsSetOutputLineLength(options.ptr(), lineLength);
    }
    return options.release();
}

}  // extern "C"
