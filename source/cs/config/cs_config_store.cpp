/* The configuration file. Saves encode once and replace each file whole through pb's replacing
   write, which never falls back to writing in place; loads take regular files of a bounded size
   only, refuse what a cut or foreign file gives and fall back to the backup. */
#include "cs/config/cs_config_store.h"
#include "cs/config/cs_config_store_private.h"

#include <utility>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_encode.h"
#include "pb/base/pb_store_header.h"
#include "pb/base/pb_string.h"
#include "pb/io/pb_byte_sink.h"
#include "pb/io/pb_location.h"
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_file.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_module_private.h"
#include "tr/tr_stream.h"

namespace {

/* Private keys live in the configuration. */
constexpr PB_INT kFileMode = 0600;

// Saving writes this type into the header and loading compares against it, so changing the text
// would make files saved earlier count as foreign.
pb::Ref<pbString> typeName() { return pb::adopt(pbStringCreateFromCstr("CS_CONFIG", -1)); }

/* The encoded file, or null for a store nested deeper than the readers accept. */
pb::Ref<pbBuffer> encode(pbStore *config)
{
    PB_ASSERT(config);
    auto header = pb::adopt(pbStoreHeaderCreate(typeName().get()));
    return pb::adopt(pb___StoreEncodeBraced(config, header.get()));
}

// As loadFile returns it, store is set exactly when error is CS___CONFIG_STORE_FILE_OK, and
// decodeError is asked for only when the file could not be decoded.
struct Loaded {
    pb::Ref<pbStore> store;
    PB_INT error = CS___CONFIG_STORE_FILE_OK;
    pb::Ref<pbStoreDecodeError> decodeError;
};

/* A file refused for what it is rather than for what it holds, which its owner would not look for. */
void traceRefusal(pbPath *path, PB_INT error)
{
    auto trs = pb::adopt(cs___ModuleTrStream());
    trStreamSetNotable(trs.get());
    // Both texts are passed the size limit, though only the second one prints it.
    trStreamTextFormatCstr(trs.get(), error == CS___CONFIG_STORE_FILE_NOT_REGULAR
                                          ? "[cs___ConfigStoreLoad()] %~s: not a regular file, refused"
                                          : "[cs___ConfigStoreLoad()] %~s: larger than %i bytes, refused",
                           -1, pbPathUnixTryEncode(path), CS___CONFIG_STORE_MAX_FILE_BYTES);
}

Loaded loadFile(pbPath *path)
{
    PB_ASSERT(path);
    Loaded loaded;
    PB_INT refusal = PB___PATH_FILE_REFUSED_NONE;
    auto buffer = pb::adopt(pb___PathFileReadRegularBuffer(path, CS___CONFIG_STORE_MAX_FILE_BYTES, &refusal));
    if (!buffer) {
        // A null buffer alone does not tell why. The refusal code separates the two refused kinds,
        // which are traced; any other failed read counts as unreadable and returns without a trace
        // line.
        loaded.error = refusal == PB___PATH_FILE_REFUSED_NOT_REGULAR ? CS___CONFIG_STORE_FILE_NOT_REGULAR
                       : refusal == PB___PATH_FILE_REFUSED_TOO_LARGE ? CS___CONFIG_STORE_FILE_TOO_LARGE
                                                                     : CS___CONFIG_STORE_FILE_UNREADABLE;
        if (loaded.error != CS___CONFIG_STORE_FILE_UNREADABLE) traceRefusal(path, loaded.error);
        return loaded;
    }
    auto location = pb::adopt(pbLocationCreateWithPath(path));
    auto result = pb::adopt(pbStoreDecode(buffer.get(), location.get()));
    if (!pbStoreDecodeResultIsSuccess(result.get())) {
        loaded.error = CS___CONFIG_STORE_FILE_UNDECODABLE;
        loaded.decodeError = pb::adopt(pbStoreDecodeResultError(result.get()));
        return loaded;
    }
    auto header = pb::adopt(pbStoreDecodeResultHeader(result.get()));
    auto store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    // A file without a header is accepted; only a header of another type makes it foreign. A store
    // with no entries is an error as well, so an empty main file leads to the backup and not to an
    // empty configuration.
    if (header && !pbStoreHeaderIsType(header.get(), typeName().get())) loaded.error = CS___CONFIG_STORE_FILE_FOREIGN;
    else if (pbStoreLength(store.get()) == 0) loaded.error = CS___CONFIG_STORE_FILE_EMPTY;
    else loaded.store = std::move(store);
    return loaded;
}

template <class T>
void setOut(T **out, pb::Ref<T> &&value)
{
    // When the caller passes no place for the result, value keeps its reference and its owner
    // releases it. Otherwise the place is written even if the value is null.
    if (out) pb::replace(out, value.release());
}

}  // namespace

extern "C" {

pbPath *cs___ConfigStoreFilePath(PB_BOOL backup)
{
    auto paths = pb::adopt(pbRuntimePaths());
    auto path = pb::adopt(paths ? pbRuntimePathsPath(paths.get(), PB_RUNTIME_PATH_DATA) : nullptr);
    // Null when the runtime has no paths or no data path, which the callers must check. Otherwise
    // the caller owns the returned path.
    if (!path) return nullptr;
    pbPathAppendComponentFilenameCstr(path.ptr(), backup ? "cs-backup.qjconfig" : "cs.qjconfig", -1);
    return path.release();
}

PB_BOOL cs___ConfigStoreSaveToByteSink(pbStore *config, pbByteSink *byteSink)
{
    PB_ASSERT(config);
    PB_ASSERT(byteSink);
    auto buffer = encode(config);
    if (!buffer) return PB_FALSE;
    pbByteSinkWrite(byteSink, buffer.get());
    // Flushed before the error is asked for, so a failure that shows only when buffered bytes go
    // out still makes the save return false.
    pbByteSinkFlush(byteSink);
    return !pbByteSinkError(byteSink);
}

PB_BOOL cs___ConfigStoreSaveToFile(pbStore *config, pbPath *path)
{
    PB_ASSERT(config);
    PB_ASSERT(path);
    auto buffer = encode(config);
    // A failed encode stops here, before the file at path is touched.
    return buffer && pb___PathFileReplaceBufferWithMode(path, buffer.get(), kFileMode);
}

PB_BOOL cs___ConfigStoreSave(pbStore *config)
{
    PB_ASSERT(config);
    auto main = pb::adopt(cs___ConfigStoreFilePath(PB_FALSE));
    auto backup = pb::adopt(cs___ConfigStoreFilePath(PB_TRUE));
    if (!main || !backup) return PB_FALSE;
    // Encoded before either file is replaced, so a store that cannot be encoded leaves both as
    // they were, and both get the same bytes.
    auto buffer = encode(config);
    if (!buffer) return PB_FALSE;
    // The main file goes first, and if it fails the backup is not attempted and keeps its earlier
    // content. False can also mean that the main file is new and only the backup failed.
    return pb___PathFileReplaceBufferWithMode(main.get(), buffer.get(), kFileMode) &&
           pb___PathFileReplaceBufferWithMode(backup.get(), buffer.get(), kFileMode);
}

pbStore *cs___ConfigStoreLoadFromFile(pbPath *path) { return loadFile(path).store.release(); }

pbStore *cs___ConfigStoreLoadFromFileReporting(pbPath *path, PB_INT *error, pbStoreDecodeError **decodeError)
{
    Loaded loaded = loadFile(path);
    if (error) *error = loaded.error;
    setOut(decodeError, std::move(loaded.decodeError));
    return loaded.store.release();
}

pbStore *cs___ConfigStoreLoad(void) { return cs___ConfigStoreLoadReporting(nullptr, nullptr, nullptr); }

// The errors reported are those of the main file, even when the backup is what gets loaded. With
// an undecodable main file and a good backup, the backup's store is returned, usedPath is the
// backup and mainError is CS___CONFIG_STORE_FILE_UNDECODABLE.
pbStore *cs___ConfigStoreLoadReporting(pbPath **usedPath, PB_INT *mainError, pbStoreDecodeError **mainDecodeError)
{
    auto main = pb::adopt(cs___ConfigStoreFilePath(PB_FALSE));
    auto backup = pb::adopt(cs___ConfigStoreFilePath(PB_TRUE));
    Loaded first;
    pb::Ref<pbPath> used;
    // One missing path is enough to give up: nothing is read, and used stays null, which also
    // skips the backup below.
    if (!main || !backup) {
        first.error = CS___CONFIG_STORE_FILE_NO_PATH;
    } else {
        first = loadFile(main.get());
        used = first.store ? std::move(main) : std::move(backup);
    }
    pb::Ref<pbStore> store = std::move(first.store);
    // Reached without a store only if the main file failed, so used is the backup here. Why the
    // backup fails is dropped, apart from the trace line of a refused file.
    if (!store && used) store = loadFile(used.get()).store;
    // Clears the backup's path when that failed too, so a path is reported only together with a
    // store.
    if (!store) used.reset();
    setOut(usedPath, std::move(used));
    if (mainError) *mainError = first.error;
    setOut(mainDecodeError, std::move(first.decodeError));
    return store.release();
}

}  // extern "C"
