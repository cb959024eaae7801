/* What the three statistics types share: their figures with the store form and the sums, and the
   restore of a list of named records. */
#pragma once

#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"

namespace dbg {

struct Figures {
    PB_INT objects = 0;
    PB_INT objectSize = 0;
    PB_INT allocationSize = 0;

    /* Saturating, so a sum over a huge or a hostile tree stays in range. */
    void add(const Figures &other);
};

/* "objects", "objectSize", "allocationSize" with the integer hint. */
void storeFigures(pbStore **store, const Figures &figures);
/* Each figure the key holds as a non-negative integer; 0 otherwise. */
Figures restoreFigures(pbStore *store);

/* The records as an array of their stores under key, present also when empty. */
void storeRecords(pbStore **store, const char *key, pbVector *records, pbStore *(*storeOf)(pbObj *record));

/* The array under key restored item by item (items that are no store or fail are skipped), the
   first record of a name kept, sorted by name: a restored list has unique names in order,
   whatever the store held. */
pbVector *restoreRecords(pbStore *store, const char *key, pbObj *(*tryRestore)(pbStore *item),
                         pbString *(*nameOf)(pbObj *record));

}  // namespace dbg
