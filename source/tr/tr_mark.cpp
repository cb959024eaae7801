/* The mark object: an identity to put into the streams' mark sets, with the count of streams that
   hold it explicitly. */
#include "tr/tr_mark.h"
#include "tr/tr_mark_private.h"

#include "pb/sys/pb_int.h"

struct trMark {
    pbObj obj;
    PB_INT cnt;
};

/* Marks order by the runtime's default object order, which makes them dictionary keys. */
PB_TYPE_DEFINE(tr, TR_MARK, trMark, trMark, nullptr, nullptr, nullptr);

extern "C" {

trMark *trMarkCreate(void) { return trMarkCreateObj(); }

PB_INT tr___MarkExplicitIncrement(trMark *mark)
{
    PB_ASSERT(mark);
    PB_ASSERT(PB_INT_ADD_OK( mark->cnt, 1 ));
    return ++mark->cnt;
}

PB_INT tr___MarkExplicitDecrement(trMark *mark)
{
    PB_ASSERT(mark);
    PB_ASSERT(mark->cnt > 0);
    return --mark->cnt;
}

}  // extern "C"
