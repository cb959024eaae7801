/* The resource tool, the module's personality: shows how a root, a resource name and a component
   appended to either resolve on the running system, and what the file system holds there.
       --root <root>  --resource <name>  --component <component>
   each at most once. Bad options end it with one error and false; a resource that is missing or
   cannot be resolved is reported and the tool goes on. */
#include "pb/base/pb_opt_def.h"
#include "pb/base/pb_opt_flags.h"
#include "pb/base/pb_opt_seq.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/io/pb_message_level.h"
#include "pb/io/pb_message_sink.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "res/res_file.h"
#include "res/res_private.h"
#include "res/res_root.h"

namespace {

// Ids start at 0 because parse takes a negative id from the option sequence for an error.
enum Option : PB_INT { kRoot, kResource, kComponent };

// Filled by parse and read only once the whole command line has proved good. An option that was
// not given leaves its field at -1 or null, and resource and resourceText are set together.
struct Arguments {
    // Fails RES_ROOT_OK, which is how res___Tool tells that no root was given.
    PB_INT root = -1;
    pb::Ref<resName> resource;
    // The name as typed, kept so that messages quote the user's own text and need no
    // resNameEncode.
    pb::Ref<pbString> resourceText;
    pb::Ref<pbString> component;
};

pbOptDef *toolOptions()
{
    auto def = pb::adopt(pbOptDefCreate());
    pbOptDefSetLongOptCstr(def.ptr(), "root", -1, kRoot);
    pbOptDefSetLongOptCstr(def.ptr(), "resource", -1, kResource);
    pbOptDefSetLongOptCstr(def.ptr(), "component", -1, kComponent);
    // Each option carries an argument, which parse relies on when it asserts arg, and may appear
    // once, so no field of Arguments is set twice.
    for (PB_INT id : {kRoot, kResource, kComponent})
        pbOptDefSetFlags(def.ptr(), id, PB_OPT_FLAG_ARGUMENT | PB_OPT_FLAG_ONCE);
    return def.release();
}

void error(pbMessageSink *out, const char *format, pbString *argument)
{
    pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, format, -1, argument);
}

/* Every option first: false after the one error message when one is bad. */
bool parse(pbVector *argv, pbMessageSink *out, Arguments *args)
{
    auto def = pb::adopt(toolOptions());
    auto seq = pb::adopt(pbOptSeqCreate(def.get(), argv));
    while (pbOptSeqHasNext(seq.get())) {
        const PB_INT id = pbOptSeqNext(seq.get());
        // Tested ahead of the sign check, so a step that yields no option is neither reported as
        // an error nor taken for an option.
        if (id == PB_OPT_SEQ_NOTHING) continue;
        if (id < 0) {
            pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "%~s", -1, pbOptSeqError(seq.get()));
            return false;
        }
        auto arg = pb::adopt(pbOptSeqArgString(seq.get()));
        PB_ASSERT(arg);
        if (id == kRoot) {
            // An unknown name comes back as -1, the same value as "not given"; returning false
            // right here keeps the two apart.
            args->root = resRootFromString(arg.get());
            if (!RES_ROOT_OK( args->root )) {
                error(out, "invalid root: %s", arg.get());
                return false;
            }
        } else if (id == kResource) {
            args->resource = pb::adopt(resNameTryDecode(arg.get()));
            if (!args->resource) {
                error(out, "invalid resource: %s", arg.get());
                return false;
            }
            args->resourceText = arg;
        } else {
            // Appending an invalid component would abort: it is refused here instead.
            if (!resNameComponentOk(arg.get())) {
                error(out, "invalid component: %s", arg.get());
                return false;
            }
            args->component = arg;
        }
    }
    return true;
}

void reportResolved(pbMessageSink *out, pbString *text, resName *name)
{
    // Null means that the runtime has no directory for the name's root. That is reported as an
    // error but not returned, so the caller carries on.
    auto path = pb::adopt(resNameTryResolve(name));
    if (path)
        pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, "resource %s resolved to %o", -1, text,
                                     pbPathObj(path.get()));
    else
        error(out, "resource %s could not be resolved!", text);
}

void reportRoot(pbMessageSink *out, resName *name)
{
    // The name has no components here, so it resolves to the root's directory itself.
    auto path = pb::adopt(resNameTryResolve(name));
    if (path)
        pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, "root %~s resolved to %o", -1,
                                     resRootToString(resNameRoot(name)), pbPathObj(path.get()));
    else
        pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_ERROR, nullptr, "root %~s could not be resolved!", -1,
                                     resRootToString(resNameRoot(name)));
}

void reportFile(pbMessageSink *out, pbString *text, resName *name)
{
    // Existence comes first, so that a missing resource gives one error and the size, time and
    // listing calls below are not made for it.
    if (!resFileExists(name)) {
        error(out, "resource %s does not exist", text);
        return;
    }
    auto modified = pb::adopt(resFileModificationTime(name));
    // The time may be missing even though the resource exists; the messages then get a null object
    // in its place.
    pbObj *modifiedObj = modified ? pbTimeObj(modified.get()) : nullptr;
    if (!resFileIsDirectory(name)) {
        pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr,
                                     "resource %s is a file with %i bytes content, last modified on %o", -1, text,
                                     resFileSize(name), modifiedObj);
        return;
    }
    // A null listing is told apart from an empty one: an empty directory is reported with 0
    // entries, an unreadable one with a warning.
    auto listing = pb::adopt(resFileListDirectory(name));
    if (listing)
        pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr,
                                     "resource %s is a directory with %i entries, last modified on %o", -1, text,
                                     resDirectoryLength(listing.get()), modifiedObj);
    else
        pbMessageSinkWriteFormatCstr(out, PB_MESSAGE_LEVEL_WARNING, nullptr,
                                     "resource %s is a directory whose entries cannot be listed, last modified on %o",
                                     -1, text, modifiedObj);
}

}  // namespace

extern "C" {

// Returns false only for bad options. Once parse succeeds the result is true, even when a name
// could not be resolved or a resource does not exist, so callers must read the messages to learn
// of those.
PB_BOOL res___Tool(pbVector *argv, pbMessageSink *out, pbSignal *abortSignal)
{
    PB_ASSERT(argv);
    PB_ASSERT(out);
    (void)abortSignal;

    Arguments args;
    if (!parse(argv, out, &args)) return PB_FALSE;

    // The name that the component is appended to: the resource if given, replaced by the bare root
    // when a root is given too. With a resource, a root and a component all given, the component
    // therefore goes below the root and not below the resource.
    pb::Ref<resName> current;
    if (args.resource) {
        reportResolved(out, args.resourceText.get(), args.resource.get());
        reportFile(out, args.resourceText.get(), args.resource.get());
        current = args.resource;
    }
    if (RES_ROOT_OK( args.root )) {
        current = pb::adopt(resNameCreate(args.root));
        reportRoot(out, current.get());
    }
    if (current && args.component) {
        // Works on current through its address, since names are copied on write: current may share
        // its object with args.resource, which stays as it was. The component was checked in
        // parse, as an invalid one aborts here.
        resNameAppendComponent(current.ptr(), args.component.get());
        auto text = pb::adopt(resNameEncode(current.get()));
        // The extended name is only resolved; unlike the resource itself, it is not looked up in
        // the file system.
        reportResolved(out, text.get(), current.get());
    }
    return PB_TRUE;
}

}  // extern "C"
