/* Paths: the structure, its editors, and the Unix and Windows grammars. Decoders split the text
   once, fold "." and ".." while they walk the parts and build the components at the end. */
#include "pb/io/pb_path.h"
#include "pb/io/pb_path_private.h"

#include <vector>

#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"

// Holds a path as flags, a count of leading ".." steps, a list of names, a volume letter and a
// server name, and converts it to and from Unix and Windows text. Decoding gathers parts that
// point into the caller's text, builds a path from them and returns it only if it passes that
// grammar's validity check. Encoding makes the same check before it renders. Editors take the
// address of the caller's reference and copy a shared path before they change it, so other holders
// keep the old value. The startup function must run before anything is rendered.
struct pbPath {
    pbObj obj;
    // Either 0 or a result of pbPathFlagsNormalize; each function that stores flags keeps this so.
    PB_INT flags;
    // Steps up that come before the first component, so "a/../../b" decodes to up 1 and the single
    // name "b".
    PB_INT up;
    pbVector *components;
    // 0 for none. The letter and its flag are set separately: a letter without the flag is not
    // rendered, and the flag without a letter makes the path invalid for Windows.
    PB_CHAR volume;
    // Null for none, and tied to its flag in the same loose way as the volume.
    pbString *server;
};

namespace {

pbString *dotString = nullptr;
pbString *dotDotString = nullptr;
pbString *slashSlashString = nullptr;
pbString *backslashBackslashString = nullptr;

constexpr PB_CHAR kSlash = '/';
constexpr PB_CHAR kBackslash = '\\';

void pathFree(pbObj *obj)
{
    pbPath *path = (pbPath *)obj;
    pbVectorRelease(path->components);
    if (path->server) pbStringRelease(path->server);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_PATH, pbPath, pbPath, pathFree, pb___PathCompFunc, pb___PathToStringFunc);

namespace {

pbPath *pathNew()
{
    pbPath *path = (pbPath *)pb___ObjCreate(sizeof(pbPath), &pb___sort_PB_PATH);
    path->flags = 0;
    path->up = 0;
    path->components = pbVectorCreate();
    path->volume = 0;
    path->server = nullptr;
    return path;
}

pbPath *copyOf(pbPath *src)
{
    pbPath *path = (pbPath *)pb___ObjCreate(sizeof(pbPath), &pb___sort_PB_PATH);
    path->flags = src->flags;
    path->up = src->up;
    // The copy shares the component vector by reference, so later edits rely on the vector
    // editors, which get the address of this field, to leave a shared vector as it is.
    path->components = pbVectorRetain(src->components);
    path->volume = src->volume;
    path->server = src->server ? pbStringRetain(src->server) : nullptr;
    return path;
}

void makePrivate(pbPath **path)
{
    PB_ASSERT(path);
    PB_ASSERT(*path);
    // With a count of 1 the caller is the sole holder and the path is edited in place. Otherwise
    // the caller's reference moves to a copy, so editors must read *path again after this call and
    // not use a pointer taken before it.
    if (PB___RETAIN_COUNT_VALUE((*path)->obj.retainCount) > 1) {
        pbPath *old = *path;
        *path = copyOf(old);
        pbPathRelease(old);
    }
}

/* A run of a text between separators. */
struct Part {
    // Points into the text being split, so a part must not outlive that text.
    const PB_CHAR *chars;
    PB_INT length;

    bool empty() const { return length == 0; }
    bool dot() const { return length == 1 && chars[0] == '.'; }
    bool dotDot() const { return length == 2 && chars[0] == '.' && chars[1] == '.'; }
};

// A text with n separators gives n + 1 parts, empty ones included: "/a//b" gives "", "a", "" and
// "b". The result has at least one part, which lets the decoders read parts[0] unchecked.
template <class IsSeparator>
std::vector<Part> split(const PB_CHAR *chars, PB_INT length, IsSeparator isSeparator)
{
    std::vector<Part> parts;
    PB_INT start = 0;
    for (PB_INT i = 0; i < length; i++) {
        if (isSeparator(chars[i])) {
            parts.push_back({chars + start, i - start});
            start = i + 1;
        }
    }
    // Kept even when empty: the empty last part of "a/" is what later marks the path as a
    // directory.
    parts.push_back({chars + start, length - start});
    return parts;
}

// "." and ".." are refused as names because they would be read back as steps and not as
// components.
bool unixNameOk(const PB_CHAR *chars, PB_INT length)
{
    if (length == 0) return false;
    if (length == 1 && chars[0] == '.') return false;
    if (length == 2 && chars[0] == '.' && chars[1] == '.') return false;
    for (PB_INT i = 0; i < length; i++)
        if (chars[i] == kSlash || chars[i] == 0) return false;
    return true;
}

// The colon is refused, so a volume designator has to come off the first part before its name is
// checked.
bool windowsCharOk(PB_CHAR ch)
{
    switch (ch) {
    case 0: case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        return false;
    default:
        return true;
    }
}

bool windowsNameOk(const PB_CHAR *chars, PB_INT length)
{
    if (length == 0) return false;
    if (length == 1 && chars[0] == '.') return false;
    if (length == 2 && chars[0] == '.' && chars[1] == '.') return false;
    for (PB_INT i = 0; i < length; i++)
        if (!windowsCharOk(chars[i])) return false;
    return true;
}

bool unixComponentOk(pbString *pbs) { return unixNameOk(pbStringBacking(pbs), pbStringLength(pbs)); }
bool windowsComponentOk(pbString *pbs) { return windowsNameOk(pbStringBacking(pbs), pbStringLength(pbs)); }

bool volumeOk(PB_CHAR ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

/* What a decoder collects before it builds the path. */
struct Collected {
    PB_INT flags = 0;
    PB_INT up = 0;
    std::vector<Part> components;
    PB_CHAR volume = 0;
    // Length -1 stands for no server; build() tests the length, not the pointer.
    Part server{nullptr, -1};

    /* ".." takes back the last name, or leads the path. */
    void climb()
    {
        // The count grows only while no name is held, so the steps up stay in front of the names.
        // At PB_INT_MAX it stays put instead of overflowing.
        if (!components.empty())
            components.pop_back();
        else if (up != PB_INT_MAX)
            up++;
    }

    // Hands the caller a new reference to a path that has not been validated yet; both decoders
    // check it next.
    pbPath *build() const
    {
        pbPath *path = pathNew();
        path->flags = pbPathFlagsNormalize(flags);
        path->up = up;
        for (const Part &c : components) pbVectorAppendStringWcstr(&path->components, c.chars, c.length);
        path->volume = volume;
        if (server.length >= 0) path->server = pbStringCreateFromWcstr(server.chars, server.length);
        return path;
    }
};

/* The parts after the first, and a first part that no other rule took. */
template <class NameOk>
bool takePart(Collected &c, const Part &part, bool last, NameOk nameOk)
{
    // Empty and "." parts vanish inside a path, so "a//./b" has the names a and b. At the end they
    // mark a directory: "a/" and "a/." decode alike.
    if (part.dot() || part.empty()) {
        if (last) c.flags |= PB_PATH_FLAG_DIRECTORY;
    } else if (part.dotDot()) {
        c.climb();
        if (last) c.flags |= PB_PATH_FLAG_DIRECTORY;
    } else {
        if (!nameOk(part.chars, part.length)) return false;
        c.components.push_back(part);
    }
    return true;
}

/* A lone part: ".", nothing, ".." or one name. */
template <class NameOk>
bool takeOnlyPart(Collected &c, const Part &part, NameOk nameOk)
{
    // An empty part falls through with nothing set. That covers the empty text and, on Windows,
    // "C:" once its designator has been taken off.
    if (part.dot()) {
        c.flags |= PB_PATH_FLAG_CWD | PB_PATH_FLAG_DIRECTORY;
    } else if (part.empty()) {
    } else if (part.dotDot()) {
        c.up = 1;
        c.flags |= PB_PATH_FLAG_DIRECTORY;
    } else {
        if (!nameOk(part.chars, part.length)) return false;
        c.components.push_back(part);
    }
    return true;
}

pbPath *unixDecode(const PB_CHAR *chars, PB_INT length)
{
    std::vector<Part> parts = split(chars, length, [](PB_CHAR ch) { return ch == kSlash; });
    Collected c;
    // A lone part has its own rules because an empty first part means the root only when a
    // separator follows: "" is the empty path, while "/" splits into two empty parts and sets the
    // root flag.
    if (parts.size() == 1) {
        if (!takeOnlyPart(c, parts[0], unixNameOk)) return nullptr;
    } else {
        size_t last = parts.size() - 1;
        for (size_t i = 0; i < parts.size(); i++) {
            if (i == 0 && parts[i].dot()) {
                c.flags |= PB_PATH_FLAG_CWD;
            } else if (i == 0 && parts[i].empty()) {
                c.flags |= PB_PATH_FLAG_FSROOT;
            } else if (!takePart(c, parts[i], i == last, unixNameOk)) {
                return nullptr;
            }
        }
    }
    pb::Ref<pbPath> path = pb::adopt(c.build());
    // Folding can leave steps up below the root: "/a/../.." takes back a, then counts up 1, and
    // the check turns it down. The Ref releases the rejected path.
    return pbPathUnixIsValid(path.get()) ? path.release() : nullptr;
}

/* Takes "X:" off the front of a first part; false when the letter is no valid designator. */
bool takeVolume(Collected &c, Part &part)
{
    // No colon in second place is no error, just a part without a designator. For "C:a" the part
    // is cut to "a", and as no separator follows the colon, the root flag stays off.
    if (part.length < 2 || part.chars[1] != ':') return true;
    if (!volumeOk(part.chars[0])) return false;
    c.volume = part.chars[0];
    c.flags |= PB_PATH_FLAG_WINDOWS_VOLUME;
    part.chars += 2;
    part.length -= 2;
    return true;
}

pbPath *windowsDecode(const PB_CHAR *chars, PB_INT length)
{
    Collected c;
    // Both characters must be the same separator. "\/x" is no server prefix; it splits into "", ""
    // and "x" and becomes a rooted path.
    if (length >= 2 && ((chars[0] == kBackslash && chars[1] == kBackslash) || (chars[0] == kSlash && chars[1] == kSlash))) {
        c.flags |= PB_PATH_FLAG_WINDOWS_UNC;
        chars += 2;
        length -= 2;
    }
    std::vector<Part> parts =
        split(chars, length, [](PB_CHAR ch) { return ch == kSlash || ch == kBackslash; });
    // Works on a copy, as takeVolume shortens it; parts[0] keeps the designator and must not be
    // used again.
    Part first = parts[0];
    if (c.flags & PB_PATH_FLAG_WINDOWS_UNC) {
        if (!windowsNameOk(first.chars, first.length)) return nullptr;
        c.server = first;
    } else {
        if (!takeVolume(c, first)) return nullptr;
        if (parts.size() == 1) {
            if (!takeOnlyPart(c, first, windowsNameOk)) return nullptr;
        } else if (first.dot()) {
            c.flags |= PB_PATH_FLAG_CWD;
        } else if (first.empty()) {
            // Reached by "\a" and by "C:\a", whose first part is empty once the designator is
            // gone.
            c.flags |= PB_PATH_FLAG_FSROOT;
        } else if (!takePart(c, first, false, windowsNameOk)) {
            return nullptr;
        }
    }
    size_t last = parts.size() - 1;
    // Starts at 1 because each branch above has used up the first part.
    for (size_t i = 1; i < parts.size(); i++)
        if (!takePart(c, parts[i], i == last, windowsNameOk)) return nullptr;
    pb::Ref<pbPath> path = pb::adopt(c.build());
    return pbPathWindowsIsValid(path.get()) ? path.release() : nullptr;
}

/* Writes a path with one separator: the Windows prefix (designator or server) when its flag is
   set, the words, and the trailing forms. Encoders call it for valid paths only; the text form
   calls it for any path. */
pbString *render(pbPath *path, PB_CHAR sep)
{
    pbString *out = pbStringCreate();
    bool unc = path->flags & PB_PATH_FLAG_WINDOWS_UNC;
    bool root = path->flags & PB_PATH_FLAG_FSROOT;
    bool cwd = path->flags & PB_PATH_FLAG_CWD;
    bool directory = path->flags & PB_PATH_FLAG_DIRECTORY;
    if (path->flags & PB_PATH_FLAG_WINDOWS_VOLUME) {
        // The text form may come here with the flag set but no letter, which leaves the colon
        // alone.
        if (path->volume) pbStringAppendChar(&out, path->volume);
        pbStringAppendChar(&out, ':');
    } else if (unc) {
        pbStringAppendCharRun(&out, kBackslash, 2);
        if (path->server) pbStringAppend(&out, path->server);
    }
    PB_INT count = pbVectorLength(path->components);
    bool words = cwd || path->up > 0 || count > 0;
    if (words) {
        // A root or server needs a separator before the first word, as in "/a"; a bare volume does
        // not, so volume C with name a gives "C:a".
        bool first = !(root || unc);
        auto word = [&](pbString *w) {
            if (!first) pbStringAppendChar(&out, sep);
            first = false;
            pbStringAppend(&out, w);
        };
        if (cwd) word(dotString);
        for (PB_INT i = 0; i < path->up; i++) word(dotDotString);
        for (PB_INT i = 0; i < count; i++) word(pbStringFrom(pbVectorBacking(path->components)[i]));
    }
    if (root) {
        // A root without words is written as one separator whether or not the directory flag is
        // set; with words, the flag adds a trailing one, as in "/a/".
        if (!words || directory) pbStringAppendChar(&out, sep);
    } else if (directory) {
        // A separator alone would read as the root, so a directory without words gets a dot first:
        // "a/.." decodes to no names plus the directory flag and renders as "./".
        if (!words && !unc) pbStringAppend(&out, dotString);
        pbStringAppendChar(&out, sep);
    }
    return out;
}

}  // namespace

extern "C" {

void pb___PathStartup(void)
{
    dotString = pbStringCreateFromCstr(".", -1);
    dotDotString = pbStringCreateFromCstr("..", -1);
    slashSlashString = pbStringCreateFromCstr("//", -1);
    backslashBackslashString = pbStringCreateFromCstr("\\\\", -1);
}

void pb___PathShutdown(void)
{
    // Rendering "." or ".." after this needs another startup, since the strings are gone.
    for (pbString **s : {&dotString, &dotDotString, &slashSlashString, &backslashBackslashString}) {
        pbStringRelease(*s);
        *s = nullptr;
    }
}

pbPath *pbPathCreate(void) { return pathNew(); }

pbPath *pbPathCreateFrom(pbPath *source)
{
    PB_ASSERT(source);
    return copyOf(source);
}

PB_INT pbPathFlags(pbPath *path)
{
    PB_ASSERT(path);
    return path->flags;
}

void pbPathSetFlags(pbPath **path, PB_INT flags)
{
    PB_ASSERT(path);
    PB_ASSERT(*path);
    flags = pbPathFlagsNormalize(flags);
    // Returning before makePrivate spares a shared path a needless copy; the other setters with
    // such a test do the same.
    if ((*path)->flags == flags) return;
    makePrivate(path);
    (*path)->flags = flags;
}

PB_INT pbPathUp(pbPath *path)
{
    PB_ASSERT(path);
    return path->up;
}

void pbPathSetUp(pbPath **path, PB_INT up)
{
    PB_ASSERT(path);
    PB_ASSERT(*path);
    PB_ASSERT(up >= 0);
    if ((*path)->up == up) return;
    makePrivate(path);
    (*path)->up = up;
}

PB_INT pbPathComponentsLength(pbPath *path)
{
    PB_ASSERT(path);
    return pbVectorLength(path->components);
}

pbString *pbPathComponentAt(pbPath *path, PB_INT idx)
{
    PB_ASSERT(path);
    return pbStringFrom(pbVectorObjAt(path->components, idx));
}

pbVector *pbPathComponentsVector(pbPath *path)
{
    PB_ASSERT(path);
    // Gives the caller a reference of its own to release.
    return pbVectorRetain(path->components);
}

void pbPathSetComponentsVector(pbPath **path, pbVector *vec)
{
    PB_ASSERT(path);
    PB_ASSERT(*path);
    PB_ASSERT(vec);
    // Validation, rendering and lookup cast each element to a string without a test of their own.
    PB_ASSERT(pbVectorContainsOnly( vec, pbStringSort() ));
    // Taken before the old vector is released, because vec may be that very vector with the path
    // as its last holder.
    auto keep = pb::retain(vec);
    makePrivate(path);
    pbVectorRelease((*path)->components);
    (*path)->components = keep.release();
}

void pbPathSetComponentAt(pbPath **path, PB_INT idx, pbString *component)
{
    PB_ASSERT(path);
    PB_ASSERT(*path);
    PB_ASSERT(component);
    // The name itself is not checked by this or the other component editors. A component "a/b" is
    // stored, but then both grammars find the path invalid and encoding returns null.
    makePrivate(path);
    pbVectorSetStringAt(&(*path)->components, idx, component);
}

void pbPathDelComponentAt(pbPath **path, PB_INT idx)
{
    PB_ASSERT(path);
    PB_ASSERT(*path);
    makePrivate(path);
    pbVectorDelAt(&(*path)->components, idx);
}

void pbPathInsertComponent(pbPath **path, PB_INT idx, pbString *component)
{
    PB_ASSERT(path);
    PB_ASSERT(*path);
    PB_ASSERT(component);
    makePrivate(path);
    pbVectorInsertString(&(*path)->components, idx, component);
}

void pbPathPrependComponent(pbPath **path, pbString *component)
{
    pbPathInsertComponent(path, 0, component);
}

// Sets the directory flag along with the name, so adding "b" to "a" encodes as "a/b/".
void pbPathAppendComponentDirectory(pbPath **path, pbString *dir)
{
    PB_ASSERT(path);
    PB_ASSERT(*path);
    PB_ASSERT(dir);
    makePrivate(path);
    pbVectorAppendString(&(*path)->components, dir);
    (*path)->flags = pbPathFlagsNormalize((*path)->flags | PB_PATH_FLAG_DIRECTORY);
}

void pbPathAppendComponentDirectoryCstr(pbPath **path, const char *dir, PB_INT dirLength)
{
    auto component = pb::adopt(pbStringCreateFromCstr(dir, dirLength));
    pbPathAppendComponentDirectory(path, component.get());
}

void pbPathAppendComponentDirectoryWcstr(pbPath **path, const PB_CHAR *dir, PB_INT dirLength)
{
    auto component = pb::adopt(pbStringCreateFromWcstr(dir, dirLength));
    pbPathAppendComponentDirectory(path, component.get());
}

// The counterpart for a final file name: it clears the directory flag, so adding "c" to "a/b/"
// encodes as "a/b/c".
void pbPathAppendComponentFilename(pbPath **path, pbString *fn)
{
    PB_ASSERT(path);
    PB_ASSERT(*path);
    PB_ASSERT(fn);
    makePrivate(path);
    pbVectorAppendString(&(*path)->components, fn);
    (*path)->flags = pbPathFlagsNormalize((*path)->flags & ~PB_PATH_FLAG_DIRECTORY);
}

void pbPathAppendComponentFilenameCstr(pbPath **path, const char *fn, PB_INT fnLength)
{
    auto component = pb::adopt(pbStringCreateFromCstr(fn, fnLength));
    pbPathAppendComponentFilename(path, component.get());
}

void pbPathAppendComponentFilenameWcstr(pbPath **path, const PB_CHAR *fn, PB_INT fnLength)
{
    auto component = pb::adopt(pbStringCreateFromWcstr(fn, fnLength));
    pbPathAppendComponentFilename(path, component.get());
}

PB_BOOL pbPathWindowsVolumeDesignatorOk(PB_CHAR desig) { return volumeOk(desig); }

PB_CHAR pbPathWindowsVolumeDesignator(pbPath *path)
{
    PB_ASSERT(path);
    return path->volume;
}

PB_BOOL pbPathHasWindowsVolumeDesignator(pbPath *path)
{
    PB_ASSERT(path);
    return path->volume != 0;
}

// Stores the letter only. The volume flag has to be set through pbPathSetFlags before the encoder
// writes it.
void pbPathSetWindowsVolumeDesignator(pbPath **path, PB_CHAR desig)
{
    PB_ASSERT(path);
    PB_ASSERT(*path);
    PB_ASSERT(pbPathWindowsVolumeDesignatorOk( desig ));
    if ((*path)->volume == desig) return;
    makePrivate(path);
    (*path)->volume = desig;
}

// Leaves the volume flag alone; if that is still set, the path is no longer valid for Windows.
void pbPathDelWindowsVolumeDesignator(pbPath **path)
{
    PB_ASSERT(path);
    PB_ASSERT(*path);
    if (!(*path)->volume) return;
    makePrivate(path);
    (*path)->volume = 0;
}

pbString *pbPathWindowsUncServer(pbPath *path)
{
    PB_ASSERT(path);
    return path->server ? pbStringRetain(path->server) : nullptr;
}

PB_BOOL pbPathHasWindowsUncServer(pbPath *path)
{
    PB_ASSERT(path);
    return path->server != nullptr;
}

void pbPathSetWindowsUncServer(pbPath **path, pbString *server)
{
    PB_ASSERT(path);
    PB_ASSERT(*path);
    PB_ASSERT(server);
    // Guards the case where server is the string this path already holds, which the release below
    // could otherwise free.
    auto keep = pb::retain(server);
    makePrivate(path);
    if ((*path)->server) pbStringRelease((*path)->server);
    (*path)->server = keep.release();
}

void pbPathDelWindowsUncServer(pbPath **path)
{
    PB_ASSERT(path);
    PB_ASSERT(*path);
    if (!(*path)->server) return;
    makePrivate(path);
    pbStringRelease((*path)->server);
    (*path)->server = nullptr;
}

PB_BOOL pbPathCanAppend(pbPath *path)
{
    PB_ASSERT(path);
    // A root, a volume, a server, a leading "." or steps up make sense only at the front, so a
    // path with one of them cannot be joined to another.
    return !(path->flags & ~PB_PATH_FLAG_DIRECTORY) && path->up == 0;
}

void pbPathAppend(pbPath **path, pbPath *append)
{
    PB_ASSERT(path);
    PB_ASSERT(*path);
    PB_ASSERT(append);
    PB_ASSERT(pbPathCanAppend( append ));
    // Also makes appending a path to itself work: the extra reference forces makePrivate to copy,
    // and keep still has the original names, so "a" becomes "a/a".
    auto keep = pb::retain(append);
    bool hasComponents = pbVectorLength(append->components) > 0;
    // The end of the joined path decides: "a/" plus "b" is no directory. When nothing is added,
    // either side's flag counts, so "a" plus an empty directory path becomes "a/".
    PB_INT directory = hasComponents ? append->flags & PB_PATH_FLAG_DIRECTORY
                                          : ((*path)->flags | append->flags) & PB_PATH_FLAG_DIRECTORY;
    PB_INT flags = ((*path)->flags & ~PB_PATH_FLAG_DIRECTORY) | directory;
    if (!hasComponents && flags == (*path)->flags) return;
    makePrivate(path);
    pbVectorAppend(&(*path)->components, keep->components);
    (*path)->flags = pbPathFlagsNormalize(flags);
}

void pbPathPrepend(pbPath **path, pbPath *prepend)
{
    PB_ASSERT(path);
    PB_ASSERT(*path);
    PB_ASSERT(prepend);
    auto result = pb::retain(prepend);
    // Edits a second reference to prepend, so the caller's own path stays unchanged. The old *path
    // must itself be appendable, and it is released only after its names have been read.
    pbPathAppend(result.ptr(), *path);
    pbPathRelease(*path);
    *path = result.release();
}

PB_BOOL pbPathUnixIsValid(pbPath *path)
{
    PB_ASSERT(path);
    // Only the flags count here; a stored letter or server without its flag does not make the path
    // invalid.
    if (path->flags & (PB_PATH_FLAG_WINDOWS_VOLUME | PB_PATH_FLAG_WINDOWS_UNC)) return PB_FALSE;
    if ((path->flags & PB_PATH_FLAG_FSROOT) && path->up > 0) return PB_FALSE;
    PB_INT count = pbVectorLength(path->components);
    for (PB_INT i = 0; i < count; i++)
        if (!unixComponentOk(pbStringFrom(pbVectorBacking(path->components)[i]))) return PB_FALSE;
    return PB_TRUE;
}

PB_BOOL pbPathWindowsIsValid(pbPath *path)
{
    PB_ASSERT(path);
    if ((path->flags & PB_PATH_FLAG_WINDOWS_VOLUME) && !path->volume) return PB_FALSE;
    if ((path->flags & PB_PATH_FLAG_WINDOWS_UNC) && (!path->server || !windowsComponentOk(path->server)))
        return PB_FALSE;
    // Steps up are allowed after a bare volume, as in "C:..\a", but not below a root or a server.
    if ((path->flags & (PB_PATH_FLAG_FSROOT | PB_PATH_FLAG_WINDOWS_UNC)) && path->up > 0) return PB_FALSE;
    PB_INT count = pbVectorLength(path->components);
    for (PB_INT i = 0; i < count; i++)
        if (!windowsComponentOk(pbStringFrom(pbVectorBacking(path->components)[i]))) return PB_FALSE;
    return PB_TRUE;
}

PB_BOOL pbPathIsValid(pbPath *path) { return pbPathUnixIsValid(path) || pbPathWindowsIsValid(path); }

PB_BOOL pbPathPlatformIsValid(pbPath *path) { return pbPathUnixIsValid(path); }

pbString *pbPathUnixTryEncode(pbPath *path)
{
    return pbPathUnixIsValid(path) ? render(path, kSlash) : nullptr;
}

pbString *pbPathWindowsTryEncode(pbPath *path)
{
    return pbPathWindowsIsValid(path) ? render(path, kBackslash) : nullptr;
}

pbString *pbPathTryEncode(pbPath *path)
{
    // Names valid for Windows are valid for Unix too, so the second attempt succeeds only for
    // paths with a volume or server flag.
    pbString *text = pbPathUnixTryEncode(path);
    return text ? text : pbPathWindowsTryEncode(path);
}

pbString *pbPathPlatformTryEncode(pbPath *path) { return pbPathUnixTryEncode(path); }

pbPath *pbPathUnixTryDecode(pbString *pbs)
{
    PB_ASSERT(pbs);
    return unixDecode(pbStringBacking(pbs), pbStringLength(pbs));
}

pbPath *pbPathWindowsTryDecode(pbString *pbs)
{
    PB_ASSERT(pbs);
    return windowsDecode(pbStringBacking(pbs), pbStringLength(pbs));
}

pbPath *pbPathTryDecode(pbString *pbs)
{
    // Here Windows goes first, so "a\b" gives two names and "//s/a" gives server s. "a?b\c" fails
    // on the question mark and comes back from the Unix decoder as one name.
    pbPath *path = pbPathWindowsTryDecode(pbs);
    return path ? path : pbPathUnixTryDecode(pbs);
}

pbPath *pbPathTryDecodeCstr(const char *cstr, PB_INT cstrLength)
{
    auto text = pb::adopt(pbStringCreateFromCstr(cstr, cstrLength));
    return pbPathTryDecode(text.get());
}

pbPath *pbPathTryDecodeWcstr(const PB_CHAR *wcstr, PB_INT wcstrLength)
{
    auto text = pb::adopt(pbStringCreateFromWcstr(wcstr, wcstrLength));
    return pbPathTryDecode(text.get());
}

pbPath *pbPathPlatformTryDecode(pbString *pbs) { return pbPathUnixTryDecode(pbs); }

PB_INT pb___PathCompFunc(pbObj *objA, pbObj *objB)
{
    pbPath *a = pbPathFrom(objA), *b = pbPathFrom(objB);
    // A path without a server sorts first. Past this line both have one or neither has, so testing
    // a alone is enough below.
    if (!a->server != !b->server) return a->server ? 1 : -1;
    if (a->server) {
        PB_INT r = pbObjCompare(pbStringObj(a->server), pbStringObj(b->server));
        if (r) return r;
    }
    // Letters compare by code point: "C" sorts before "c" and the two are not equal.
    if (a->volume != b->volume) return a->volume < b->volume ? -1 : 1;
    if (a->up != b->up) return a->up < b->up ? -1 : 1;
    PB_INT r = pbObjCompare(pbVectorObj(a->components), pbVectorObj(b->components));
    if (r) return r;
    // Flags come last, so "a" and "a/" sort next to each other yet stay distinct.
    if (a->flags != b->flags) return a->flags < b->flags ? -1 : 1;
    return 0;
}

pbString *pb___PathToStringFunc(pbObj *obj)
{
    pbPath *path = pbPathFrom(obj);
    bool windows = path->flags & (PB_PATH_FLAG_WINDOWS_VOLUME | PB_PATH_FLAG_WINDOWS_UNC);
    // Renders without a validity check, so invalid paths get a text too; the empty path gives
    // "[]".
    pbString *text = render(path, windows ? kBackslash : kSlash);
    pbStringPrependChar(&text, '[');
    pbStringAppendChar(&text, ']');
    return text;
}

}  // extern "C"
