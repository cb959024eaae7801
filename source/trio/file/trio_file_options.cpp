/* Trace file options: one settings table (pb_options_table.h) and the resource name beside it
   (trio_target_private.h). */
#include "trio/file/trio_file_options.h"

#include "trio/base/trio_target_private.h"

namespace {

// These values index both kSettings and the slots of an options object, so a new setting needs the
// same position here and in the table. SETTINGS stays last because it is the count.
enum Setting : size_t { FILENAME, VERSION, FLAGS, SIZE, SETTINGS };

// The default size 0x80000000 is 2147483648, one more than a signed 32-bit integer holds, so a
// size must not pass through one. The 1 after it is the lowest size, the same bound that
// trioFileOptionsSetSize asserts.
constexpr pb::options::Setting kSettings[SETTINGS] = {
    pb::options::text("filename").unmarked(),
    pb::options::enumeration("version", TRIO_VERSION_20191112, trioVersionToString, trioVersionFromString),
    pb::options::flags("flags", 0, trioFlagsToString, trioFlagsFromString, trioFlagsNormalize),
    pb::options::integer("size", 0x80000000, 1),
};

// Store and restore share this key; with two different spellings a stored resource name would not
// be found again.
constexpr char kResNameKey[] = "resName";

}  // namespace

struct trioFileOptions {
    pbObj obj;
    pb::options::Slot settings[SETTINGS];
    // Lies outside the slots, so the settings table does not cover it: store and restore are
    // handed its key separately.
    resName *name;
};

namespace {

using Access = trio::target::Access<struct trioFileOptions, kSettings, trioFileOptionsCreateFrom>;

void fileOptionsFree(pbObj *obj) { Access::release(trioFileOptionsFrom(obj)); }

PB_INT fileOptionsCompare(pbObj *a, pbObj *b) { return Access::compare(trioFileOptionsFrom(a), trioFileOptionsFrom(b)); }

}  // namespace

PB_TYPE_DEFINE(trio, TRIO_FILE_OPTIONS, trioFileOptions, struct trioFileOptions, fileOptionsFree, fileOptionsCompare,
               nullptr);

extern "C" {

struct trioFileOptions *trioFileOptionsCreate(void) { return Access::create(trioFileOptionsCreateObj); }

// Also a template argument of Access, which gives its setters a way to copy a shared value before
// they write to it.
struct trioFileOptions *trioFileOptionsCreateFrom(struct trioFileOptions *source)
{
    return Access::copy(trioFileOptionsCreateObj, source);
}

pbStore *trioFileOptionsStore(struct trioFileOptions *options, PB_BOOL full) { return Access::store(options, kResNameKey, full); }

struct trioFileOptions *trioFileOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(trioFileOptionsCreate());
    Access::restore(store, options.get(), kResNameKey);
    return options.release();
}

pbString *trioFileOptionsFilename(struct trioFileOptions *options) { return Access::text(options); }
PB_BOOL trioFileOptionsHasFilename(struct trioFileOptions *options)
{ return Access::hasText(options); }
void trioFileOptionsSetFilename(struct trioFileOptions **options, pbString *filename)
{
    // Null is refused because Access::setText takes it as the request to remove the name, which is
    // what trioFileOptionsDelFilename passes.
    PB_ASSERT(filename);
    Access::setText(options, filename);
}
void trioFileOptionsDelFilename(struct trioFileOptions **options) { Access::setText(options, nullptr); }

resName *trioFileOptionsResName(struct trioFileOptions *options) { return Access::name(options); }
PB_BOOL trioFileOptionsHasResName(struct trioFileOptions *options) { return Access::hasName(options); }
void trioFileOptionsSetResName(struct trioFileOptions **options, resName *resName)
{
    PB_ASSERT(resName);
    Access::setName(options, resName);
}
void trioFileOptionsDelResName(struct trioFileOptions **options) { Access::setName(options, nullptr); }

trioVersion trioFileOptionsVersion(struct trioFileOptions *options) { return Access::value(options, VERSION); }
void trioFileOptionsSetVersion(struct trioFileOptions **options, trioVersion version)
{
    // The valid versions are 0 to 2, so 2 passes and 3 fails the assertion.
    PB_ASSERT(TRIO_VERSION_OK( version ));
    Access::setValue(options, VERSION, version);
}
PB_BOOL trioFileOptionsVersionDefault(struct trioFileOptions *options) { return Access::isDefault(options, VERSION); }
void trioFileOptionsSetVersionDefault(struct trioFileOptions **options) { Access::setDefault(options, VERSION); }

trioFlags trioFileOptionsFlags(struct trioFileOptions *options) { return Access::value(options, FLAGS); }
void trioFileOptionsSetFlags(struct trioFileOptions **options, trioFlags flags)
{
    // Normalised before it is stored: the trace file compares flags with a plain !=, and two forms
    // of the same flags would otherwise reopen the file.
    Access::setValue(options, FLAGS, trioFlagsNormalize(flags));
}
PB_BOOL trioFileOptionsFlagsDefault(struct trioFileOptions *options) { return Access::isDefault(options, FLAGS); }
void trioFileOptionsSetFlagsDefault(struct trioFileOptions **options) { Access::setDefault(options, FLAGS); }

PB_INT trioFileOptionsSize(struct trioFileOptions *options) { return Access::value(options, SIZE); }
void trioFileOptionsSetSize(struct trioFileOptions **options, PB_INT size)
{
    // Zero fails the assertion. A changed size alone reaches the open backend as its new
    // watermark, without a reopen.
    PB_ASSERT(size > 0);
    Access::setValue(options, SIZE, size);
}
PB_BOOL trioFileOptionsSizeDefault(struct trioFileOptions *options) { return Access::isDefault(options, SIZE); }
void trioFileOptionsSetSizeDefault(struct trioFileOptions **options) { Access::setDefault(options, SIZE); }

}  // extern "C"
