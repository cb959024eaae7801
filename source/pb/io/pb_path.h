/* Paths: a file-system path held as structure (flags, a count of leading "..", components and,
   for Windows forms, a volume letter or a UNC server) with a Unix and a Windows grammar to turn it
   into text and back. Paths are values: editors take the caller's variable and copy on write. */
#pragma once

#include "pb/io/pb_path_flags.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbPath pbPath;

pbPath *pbPathCreate(void);
pbPath *pbPathCreateFrom(pbPath *source);

PB_INT pbPathFlags(pbPath *path);
void pbPathSetFlags(pbPath **path, PB_INT flags);
PB_INT pbPathUp(pbPath *path);
void pbPathSetUp(pbPath **path, PB_INT up);

/* Components; indexes are checked by the vector. None of these changes the flags. */
PB_INT pbPathComponentsLength(pbPath *path);
pbString *pbPathComponentAt(pbPath *path, PB_INT idx);
pbVector *pbPathComponentsVector(pbPath *path);
void pbPathSetComponentsVector(pbPath **path, pbVector *vec);
void pbPathSetComponentAt(pbPath **path, PB_INT idx, pbString *component);
void pbPathDelComponentAt(pbPath **path, PB_INT idx);
void pbPathInsertComponent(pbPath **path, PB_INT idx, pbString *component);
void pbPathPrependComponent(pbPath **path, pbString *component);

/* Append a component and set (Directory) or clear (Filename) the DIRECTORY flag. */
void pbPathAppendComponentDirectory(pbPath **path, pbString *dir);
void pbPathAppendComponentDirectoryCstr(pbPath **path, const char *dir, PB_INT dirLength);
void pbPathAppendComponentDirectoryWcstr(pbPath **path, const PB_CHAR *dir, PB_INT dirLength);
void pbPathAppendComponentFilename(pbPath **path, pbString *fn);
void pbPathAppendComponentFilenameCstr(pbPath **path, const char *fn, PB_INT fnLength);
void pbPathAppendComponentFilenameWcstr(pbPath **path, const PB_CHAR *fn, PB_INT fnLength);

/* Volume designator (0 when none) and UNC server; these leave the flags alone. */
PB_BOOL pbPathWindowsVolumeDesignatorOk(PB_CHAR desig);
PB_CHAR pbPathWindowsVolumeDesignator(pbPath *path);
PB_BOOL pbPathHasWindowsVolumeDesignator(pbPath *path);
void pbPathSetWindowsVolumeDesignator(pbPath **path, PB_CHAR desig);
void pbPathDelWindowsVolumeDesignator(pbPath **path);
pbString *pbPathWindowsUncServer(pbPath *path);
PB_BOOL pbPathHasWindowsUncServer(pbPath *path);
void pbPathSetWindowsUncServer(pbPath **path, pbString *server);
void pbPathDelWindowsUncServer(pbPath **path);

/* A plain relative path (no root, volume, server, "." or ".." at its start) can be appended. */
PB_BOOL pbPathCanAppend(pbPath *path);
void pbPathAppend(pbPath **path, pbPath *append);
/* *path becomes prepend followed by *path. */
void pbPathPrepend(pbPath **path, pbPath *prepend);

PB_BOOL pbPathUnixIsValid(pbPath *path);
PB_BOOL pbPathWindowsIsValid(pbPath *path);
PB_BOOL pbPathIsValid(pbPath *path);
PB_BOOL pbPathPlatformIsValid(pbPath *path);

/* New text, or null when the path has no text in that grammar. The generic form prefers Unix. */
pbString *pbPathUnixTryEncode(pbPath *path);
pbString *pbPathWindowsTryEncode(pbPath *path);
pbString *pbPathTryEncode(pbPath *path);
pbString *pbPathPlatformTryEncode(pbPath *path);

/* New path, or null when the text is no path of that grammar. The generic form tries Windows
   first, then Unix. */
pbPath *pbPathUnixTryDecode(pbString *pbs);
pbPath *pbPathWindowsTryDecode(pbString *pbs);
pbPath *pbPathTryDecode(pbString *pbs);
pbPath *pbPathTryDecodeCstr(const char *cstr, PB_INT cstrLength);
pbPath *pbPathTryDecodeWcstr(const PB_CHAR *wcstr, PB_INT wcstrLength);
pbPath *pbPathPlatformTryDecode(pbString *pbs);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_PATH, pbPath, pbPath);
