/* Update objects: one object entry of a configuration store as a migration sees it, under its real
   sort also when the entry is kept in wrapped form. A copy-on-write value without compare or text.
   Members of the entry that the update object does not carry itself ("trMark") are kept as they
   were read and written back unchanged, so a migration that rewrites an entry loses none of them. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;
typedef struct pbString pbString;
/* No typedef: the document function csUpdateObject() has the same name. */
struct csUpdateObject;

/* Not protected, visible, no wrapped mode, no comment, empty config and meta data, no other
   members. Aborts unless the sort name is an upper-case name (internal names allowed). */
struct csUpdateObject *csUpdateObjectCreate(pbString *sortName);
struct csUpdateObject *csUpdateObjectCreateFrom(struct csUpdateObject *source);
/* The update object an object entry reads as, or null: no valid "sort", or a wrapped entry without
   an inner store or a valid inner "sort". */
struct csUpdateObject *csUpdateObjectTryRestore(pbStore *store);
/* The object entry, plain or (with a wrapped mode) wrapped. */
pbStore *csUpdateObjectStore(struct csUpdateObject *object);

pbString *csUpdateObjectSortName(struct csUpdateObject *object);
void csUpdateObjectSetSortName(struct csUpdateObject **object, pbString *sortName);
PB_BOOL csUpdateObjectProtected(struct csUpdateObject *object);
void csUpdateObjectSetProtected(struct csUpdateObject **object, PB_BOOL isProtected);
PB_BOOL csUpdateObjectVisible(struct csUpdateObject *object);
void csUpdateObjectSetVisible(struct csUpdateObject **object, PB_BOOL visible);
/* -1 when the entry is plain, else a CS_WRAPPED_MODE_ value. */
PB_INT csUpdateObjectWrappedMode(struct csUpdateObject *object);
PB_BOOL csUpdateObjectHasWrappedMode(struct csUpdateObject *object);
void csUpdateObjectSetWrappedMode(struct csUpdateObject **object, PB_INT mode);
void csUpdateObjectDelWrappedMode(struct csUpdateObject **object);
pbString *csUpdateObjectComment(struct csUpdateObject *object);
PB_BOOL csUpdateObjectHasComment(struct csUpdateObject *object);
void csUpdateObjectSetComment(struct csUpdateObject **object, pbString *comment);
void csUpdateObjectDelComment(struct csUpdateObject **object);
pbStore *csUpdateObjectConfig(struct csUpdateObject *object);
void csUpdateObjectSetConfig(struct csUpdateObject **object, pbStore *config);
pbStore *csUpdateObjectMetaData(struct csUpdateObject *object);
void csUpdateObjectSetMetaData(struct csUpdateObject **object, pbStore *metaData);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_UPDATE_OBJECT, csUpdateObject, struct csUpdateObject);
