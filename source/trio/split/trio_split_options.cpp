/* Trace file ring options: one settings table (pb_options_table.h) and the resource name beside it
   (trio_target_private.h). */
#include "trio/split/trio_split_options.h"

#include "trio/base/trio_target_private.h"

namespace {

enum Setting : size_t { DIRECTORY_NAME, VERSION, FLAGS, COUNT, SIZE, SETTINGS };

constexpr pb::options::Setting kSettings[SETTINGS] = {
    pb::options::text("directoryName").unmarked(),
    pb::options::enumeration("version", TRIO_VERSION_20191112, trioVersionToString, trioVersionFromString),
    pb::options::flags("flags", 0, trioFlagsToString, trioFlagsFromString, trioFlagsNormalize),
    pb::options::integer("count", 10, 2, 100),
    pb::options::integer("size", 0x6400000, 1),
};

constexpr char kResNameKey[] = "directoryResName";

}  // namespace

struct trioSplitOptions {
    pbObj obj;
    pb::options::Slot settings[SETTINGS];
    resName *name;
};

namespace {

using Access = trio::target::Access<struct trioSplitOptions, kSettings, trioSplitOptionsCreateFrom>;

void splitOptionsFree(pbObj *obj) { Access::release(trioSplitOptionsFrom(obj)); }

PB_INT splitOptionsCompare(pbObj *a, pbObj *b) { return Access::compare(trioSplitOptionsFrom(a), trioSplitOptionsFrom(b)); }

}  // namespace

PB_TYPE_DEFINE(trio, TRIO_SPLIT_OPTIONS, trioSplitOptions, struct trioSplitOptions, splitOptionsFree, splitOptionsCompare,
               nullptr);

extern "C" {

struct trioSplitOptions *trioSplitOptionsCreate(void) { return Access::create(trioSplitOptionsCreateObj); }

struct trioSplitOptions *trioSplitOptionsCreateFrom(struct trioSplitOptions *source)
{
    return Access::copy(trioSplitOptionsCreateObj, source);
}

pbStore *trioSplitOptionsStore(struct trioSplitOptions *options, PB_BOOL full) { return Access::store(options, kResNameKey, full); }

struct trioSplitOptions *trioSplitOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(trioSplitOptionsCreate());
    Access::restore(store, options.get(), kResNameKey);
    return options.release();
}

pbString *trioSplitOptionsDirectoryName(struct trioSplitOptions *options) { return Access::text(options); }
PB_BOOL trioSplitOptionsHasDirectoryName(struct trioSplitOptions *options)
{ return Access::hasText(options); }
void trioSplitOptionsSetDirectoryName(struct trioSplitOptions **options, pbString *directoryName)
{
    PB_ASSERT(directoryName);
    Access::setText(options, directoryName);
}
void trioSplitOptionsDelDirectoryName(struct trioSplitOptions **options) { Access::setText(options, nullptr); }

resName *trioSplitOptionsDirectoryResName(struct trioSplitOptions *options) { return Access::name(options); }
PB_BOOL trioSplitOptionsHasDirectoryResName(struct trioSplitOptions *options) { return Access::hasName(options); }
void trioSplitOptionsSetDirectoryResName(struct trioSplitOptions **options, resName *directoryResName)
{
    PB_ASSERT(directoryResName);
    Access::setName(options, directoryResName);
}
void trioSplitOptionsDelDirectoryResName(struct trioSplitOptions **options) { Access::setName(options, nullptr); }

trioVersion trioSplitOptionsVersion(struct trioSplitOptions *options) { return Access::value(options, VERSION); }
void trioSplitOptionsSetVersion(struct trioSplitOptions **options, trioVersion version)
{
    PB_ASSERT(TRIO_VERSION_OK( version ));
    Access::setValue(options, VERSION, version);
}
PB_BOOL trioSplitOptionsVersionDefault(struct trioSplitOptions *options) { return Access::isDefault(options, VERSION); }
void trioSplitOptionsSetVersionDefault(struct trioSplitOptions **options) { Access::setDefault(options, VERSION); }

trioFlags trioSplitOptionsFlags(struct trioSplitOptions *options) { return Access::value(options, FLAGS); }
void trioSplitOptionsSetFlags(struct trioSplitOptions **options, trioFlags flags)
{
    Access::setValue(options, FLAGS, trioFlagsNormalize(flags));
}
PB_BOOL trioSplitOptionsFlagsDefault(struct trioSplitOptions *options) { return Access::isDefault(options, FLAGS); }
void trioSplitOptionsSetFlagsDefault(struct trioSplitOptions **options) { Access::setDefault(options, FLAGS); }

PB_INT trioSplitOptionsCount(struct trioSplitOptions *options) { return Access::value(options, COUNT); }
void trioSplitOptionsSetCount(struct trioSplitOptions **options, PB_INT count)
{
    PB_ASSERT(count >= 2 && count <= 100);
    Access::setValue(options, COUNT, count);
}
PB_BOOL trioSplitOptionsCountDefault(struct trioSplitOptions *options) { return Access::isDefault(options, COUNT); }
void trioSplitOptionsSetCountDefault(struct trioSplitOptions **options) { Access::setDefault(options, COUNT); }

PB_INT trioSplitOptionsSize(struct trioSplitOptions *options) { return Access::value(options, SIZE); }
void trioSplitOptionsSetSize(struct trioSplitOptions **options, PB_INT size)
{
    PB_ASSERT(size > 0);
    Access::setValue(options, SIZE, size);
}
PB_BOOL trioSplitOptionsSizeDefault(struct trioSplitOptions *options) { return Access::isDefault(options, SIZE); }
void trioSplitOptionsSetSizeDefault(struct trioSplitOptions **options) { Access::setDefault(options, SIZE); }

}  // extern "C"
