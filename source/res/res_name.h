/* Resource names: a root and name components below it, the one way the module names a file. A
   component is never empty, never starts with "." and holds no "/", "\", "*", "?" or control
   character, so a resolved name cannot leave its root's directory. A value with copy on write;
   its text form is the root's name followed by "/" and each component. Names have no compare of
   their own: compare their texts. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct resName resName;
typedef struct pbPath pbPath;

resName *resNameCreate(PB_INT root);
/* Shares the component vector. */
resName *resNameCreateFrom(resName *name);

PB_INT resNameRoot(resName *name);
void resNameSetRoot(resName **name, PB_INT root);

PB_INT resNameComponentsLength(resName *name);
pbString *resNameComponentAt(resName *name, PB_INT idx);
pbVector *resNameComponentsVector(resName *name);
void resNameSetComponentsVector(resName **name, pbVector *vec);
void resNameSetComponentAt(resName **name, PB_INT idx, pbString *nc);
void resNameAppendComponent(resName **name, pbString *nc);

PB_BOOL resNameComponentOk(pbString *nc);
/* Every element a valid component (the empty vector too); an element that is no string aborts. */
PB_BOOL resNameComponentsVectorOk(pbVector *vec);

pbString *resNameEncode(resName *name);
/* Null unless the text is a root followed by valid components, each after one "/". */
resName *resNameTryDecode(pbString *pbs);
/* The root's directory as the runtime knows it now, with the components appended; null when the
   runtime has no directory for the root. The file system is not touched. */
pbPath *resNameTryResolve(resName *name);

PB_EXTERN_C_END

PB_TYPE_DECLARE(res, RES_NAME, resName, resName);
