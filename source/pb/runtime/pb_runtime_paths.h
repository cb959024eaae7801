/* A table of runtime directories by path kind, a value object copied on write. Every path in it
   carries the directory flag; a kind may be absent. */
#pragma once

#include "pb/runtime/pb_runtime_path.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pb___RuntimePaths pb___RuntimePaths;
typedef struct pbPath pbPath;
typedef struct pbStore pbStore;

pb___RuntimePaths *pbRuntimePathsCreate(void);
pb___RuntimePaths *pbRuntimePathsCreateFrom(pb___RuntimePaths *source);

/* Null when the kind is absent. */
pbPath *pbRuntimePathsPath(pb___RuntimePaths *paths, PB_INT rtp);
PB_BOOL pbRuntimePathsHasPath(pb___RuntimePaths *paths, PB_INT rtp);
void pbRuntimePathsSetPath(pb___RuntimePaths **paths, PB_INT rtp, pbPath *path);
void pbRuntimePathsDelPath(pb___RuntimePaths **paths, PB_INT rtp);

/* One value per kind present, named by the kind, holding the path's text. */
pbStore *pbRuntimePathsStore(pb___RuntimePaths *paths);
/* Members that name no kind or hold no directory path are ignored. */
pb___RuntimePaths *pbRuntimePathsRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_RUNTIME_PATHS, pbRuntimePaths, pb___RuntimePaths);
