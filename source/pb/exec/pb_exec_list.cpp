/* Intrusive lists. */
#include "pb/exec/pb_exec_list.h"
#include "pb/exec/pb_exec_list_private.h"

#include "pb/sys/pb_abort.h"

extern "C" {

// Keeps a first-in, first-out queue as a doubly linked chain through the items themselves. Items
// join at last and leave from first, or move in bulk when one list is appended to another. An
// empty list has both ends null, and a filled one has both set. Nothing here locks or touches an
// owner's reference count, so the caller must keep other threads out and the owner alive while its
// item is queued.
void pb___ExecListInitialize(pb___ExecList *list)
{
    PB_ASSERT(list);
    list->first = nullptr;
    list->last = nullptr;
}

void pb___ExecListFinalize(pb___ExecList *list)
{
    PB_ASSERT(list);
    PB_ASSERT(!list->first);
    PB_ASSERT(!list->last);
}

PB_BOOL pb___ExecListEmpty(const pb___ExecList *list)
{
    PB_ASSERT(list);
    return list->first == nullptr;
}

void pb___ExecListItemInitialize(pb___ExecListItem *item, pbObj *owner)
{
    PB_ASSERT(item);
    item->owner = owner;
    item->prev = nullptr;
    item->next = nullptr;
}

void pb___ExecListItemFinalize(pb___ExecListItem *item)
{
    PB_ASSERT(item);
    PB_ASSERT(!item->prev);
    PB_ASSERT(!item->next);
}

void pb___ExecListAppendItem(pb___ExecList *list, pb___ExecListItem *item)
{
    PB_ASSERT(list);
    PB_ASSERT(item);
    PB_ASSERT(!item->prev);
    PB_ASSERT(!item->next);
    // A lone item has null links even while it is listed, so only this test catches appending it
    // twice.
    PB_ASSERT(list->first != item);
    item->prev = list->last;
    if (list->last)
        list->last->next = item;
    else
        list->first = item;
    list->last = item;
}

pb___ExecListItem *pb___ExecListRemoveFirstItem(pb___ExecList *list)
{
    PB_ASSERT(list);
    pb___ExecListItem *item = list->first;
    if (!item) return nullptr;
    list->first = item->next;
    if (list->first)
        list->first->prev = nullptr;
    else
        list->last = nullptr;
    // Cleared links let the item pass the asserts when it is appended again or finalized.
    item->next = nullptr;
    item->prev = nullptr;
    return item;
}

void pb___ExecListAppendList(pb___ExecList *list, pb___ExecList *source)
{
    PB_ASSERT(list);
    PB_ASSERT(source);
    PB_ASSERT(list != source);
    if (!source->first) return;
    if (list->last) {
        list->last->next = source->first;
        source->first->prev = list->last;
    } else {
        list->first = source->first;
    }
    list->last = source->last;
    source->first = nullptr;
    source->last = nullptr;
}

}  // extern "C"
