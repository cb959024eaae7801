/* The internal functions and object layout of pb_exec_list.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/exec/pb_exec_list.h"

PB_EXTERN_C_BEGIN

void pb___ExecListInitialize(pb___ExecList *list);
/* The list must be empty. */
void pb___ExecListFinalize(pb___ExecList *list);
PB_BOOL pb___ExecListEmpty(const pb___ExecList *list);

void pb___ExecListItemInitialize(pb___ExecListItem *item, pbObj *owner);
/* The item must be in no list. */
void pb___ExecListItemFinalize(pb___ExecListItem *item);

/* The item must be in no list. */
void pb___ExecListAppendItem(pb___ExecList *list, pb___ExecListItem *item);
/* Null when the list is empty. */
pb___ExecListItem *pb___ExecListRemoveFirstItem(pb___ExecList *list);
/* Moves every item of source to the end of list; source becomes empty. */
void pb___ExecListAppendList(pb___ExecList *list, pb___ExecList *source);

typedef struct pb___ExecListItem {
    pbObj *owner;
    struct pb___ExecListItem *prev;
    struct pb___ExecListItem *next;
} pb___ExecListItem;

PB_EXTERN_C_END
