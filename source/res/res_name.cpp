/* Resource names: a root and validated components, and their text form and resolution. */
#include "res/res_name.h"

#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "pb/sys/pb_abort.h"
#include "pb/unicode/pb_unicode_properties.h"
#include "res/res_name_private.h"
#include "res/res_root_private.h"

// Holds a root and a vector of component strings, and turns them into text, back from text, or
// into a path. Setters first make the name private, so other holders are unaffected. Components
// are checked with resNameComponentOk on their way in, by assertion in the setters and by a null
// result in resNameTryDecode. Encoding and resolution rely on that and join the components without
// checking again.
struct resName {
    pbObj obj;
    PB_INT root;
    pbVector *components;
};

namespace {

// An owned reference that resNameTryResolve prefers to the runtime's own paths; null means no
// override.
pb___RuntimePaths *pathsOverride = nullptr;

void nameFree(pbObj *obj)
{
    auto *name = (resName *)obj;
    if (name->components) pbVectorRelease(name->components);
}

pbString *nameToString(pbObj *obj);

}  // namespace

PB_TYPE_DEFINE(res, RES_NAME, resName, resName, nameFree, nullptr, nameToString);

namespace {

pbString *nameToString(pbObj *obj) { return resNameEncode(resNameFrom(obj)); }

resName *makePrivate(resName **name)
{
    PB_ASSERT(name);
    PB_ASSERT(*name);
    return pb::makePrivate(name, resNameCreateFrom);
}

}  // namespace

extern "C" {

resName *resNameCreate(PB_INT root)
{
    PB_ASSERT(RES_ROOT_OK( root ));
    auto *name = resNameCreateObj();
    name->root = root;
    name->components = pbVectorCreate();
    return name;
}

resName *resNameCreateFrom(resName *name)
{
    PB_ASSERT(name);
    auto *copy = resNameCreateObj();
    copy->root = name->root;
    // The copy shares the vector instead of duplicating it. Later edits pass the address of the
    // name's vector pointer, so a changed vector can take its place in this name alone.
    copy->components = pbVectorRetain(name->components);
    return copy;
}

PB_INT resNameRoot(resName *name)
{
    PB_ASSERT(name);
    return name->root;
}

void resNameSetRoot(resName **name, PB_INT root)
{
    PB_ASSERT(RES_ROOT_OK( root ));
    makePrivate(name)->root = root;
}

PB_INT resNameComponentsLength(resName *name)
{
    PB_ASSERT(name);
    return pbVectorLength(name->components);
}

pbString *resNameComponentAt(resName *name, PB_INT idx)
{
    PB_ASSERT(name);
    return pbStringFrom(pbVectorObjAt(name->components, idx));
}

pbVector *resNameComponentsVector(resName *name)
{
    PB_ASSERT(name);
    // The caller receives its own reference and has to release it.
    return pbVectorRetain(name->components);
}

void resNameSetComponentsVector(resName **name, pbVector *vec)
{
    PB_ASSERT(vec);
    PB_ASSERT(resNameComponentsVectorOk( vec ));
    // The name takes a reference of its own, so the caller still owns the one it passed.
    pb::replace(&makePrivate(name)->components, pbVectorRetain(vec));
}

void resNameSetComponentAt(resName **name, PB_INT idx, pbString *nc)
{
    PB_ASSERT(nc);
    PB_ASSERT(resNameComponentOk( nc ));
    pbVectorSetObjAt(&makePrivate(name)->components, idx, pbStringObj(nc));
}

void resNameAppendComponent(resName **name, pbString *nc)
{
    PB_ASSERT(nc);
    PB_ASSERT(resNameComponentOk( nc ));
    pbVectorAppendObj(&makePrivate(name)->components, pbStringObj(nc));
}

PB_BOOL resNameComponentOk(pbString *nc)
{
    PB_ASSERT(nc);
    const PB_INT length = pbStringLength(nc);
    // This has to come before the look at chars[0], which an empty string does not have.
    if (length == 0) return PB_FALSE;
    const PB_CHAR *chars = pbStringBacking(nc);
    // Rules out "." and "..", so no component can climb out of the root's directory, and with them
    // every name with a leading dot. Later dots are fine: "notes.txt" passes.
    if (chars[0] == '.') return PB_FALSE;
    for (PB_INT i = 0; i < length; i++) {
        const PB_CHAR ch = chars[i];
        // A '/' inside a component would make the text ambiguous: "a/b" as one component would
        // encode just like "a" followed by "b".
        if (ch == '*' || ch == '/' || ch == '?' || ch == '\\' || pbUnicodeIsOtherControl(ch)) return PB_FALSE;
    }
    return PB_TRUE;
}

PB_BOOL resNameComponentsVectorOk(pbVector *vec)
{
    PB_ASSERT(vec);
    // Elements of another type are a caller's error and abort; only the content of strings is
    // judged by the result. An empty vector passes and stands for the root itself.
    PB_ASSERT(pbVectorContainsOnly( vec, pbStringSort() ));
    const PB_INT length = pbVectorLength(vec);
    pbObj **items = pbVectorBacking(vec);
    for (PB_INT i = 0; i < length; i++)
        if (!resNameComponentOk(pbStringFrom(items[i]))) return PB_FALSE;
    return PB_TRUE;
}

pbString *resNameEncode(resName *name)
{
    PB_ASSERT(name);
    auto text = pb::adopt(resRootToString(name->root));
    const PB_INT length = pbVectorLength(name->components);
    pbObj **items = pbVectorBacking(name->components);
    // The separator goes before each component, so a name without components is the root's text
    // alone, with no trailing slash.
    for (PB_INT i = 0; i < length; i++) {
        pbStringAppendChar(text.ptr(), '/');
        pbStringAppend(text.ptr(), pbStringFrom(items[i]));
    }
    return text.release();
}

resName *resNameTryDecode(pbString *pbs)
{
    PB_ASSERT(pbs);
    auto parts = pb::adopt(pbStringSplitChar(pbs, '/', -1));
    // Takes the root's text off the front, leaving just the components: for a root text R, "R/a/b"
    // splits into three parts and two remain.
    auto rootText = pb::adopt(pbStringFrom(pbVectorUnshift(parts.ptr())));
    const PB_INT root = resRootFromString(rootText.get());
    // Text may come from outside the program, as in an IPC request, so a bad root gives null here
    // before resNameCreate would abort on it.
    if (!RES_ROOT_OK( root )) return nullptr;
    if (!resNameComponentsVectorOk(parts.get())) return nullptr;
    auto name = pb::adopt(resNameCreate(root));
    // The name is new and has no other holder, so its empty vector is swapped directly, without
    // makePrivate.
    pb::replace(&name.get()->components, parts.release());
    return name.release();
}

pbPath *resNameTryResolve(resName *name)
{
    PB_ASSERT(name);
    // The override is retained so that both branches yield an owned reference for adopt to
    // release.
    auto paths = pb::adopt(pathsOverride ? pbRuntimePathsRetain(pathsOverride) : pbRuntimePaths());
    auto result = pb::adopt(pbRuntimePathsPath(paths.get(), res___RootPathKind(name->root)));
    if (!result) return nullptr;
    // Components are appended below this path, so it must be marked as a directory.
    PB_ASSERT(pbPathFlags( result.get() ) & PB_PATH_FLAG_DIRECTORY);
    const PB_INT length = pbVectorLength(name->components);
    pbObj **items = pbVectorBacking(name->components);
    for (PB_INT i = 0; i < length; i++) pbPathAppendComponentFilename(result.ptr(), pbStringFrom(items[i]));
    return result.release();
}

void res___NameSetRuntimePaths(pb___RuntimePaths *paths)
{
    // The new paths are retained and the previous override is dropped; null returns resolution to
    // the runtime's paths.
    pb::replace(&pathsOverride, paths ? pbRuntimePathsRetain(paths) : nullptr);
}

}  // extern "C"
