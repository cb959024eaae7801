/* Object-database helpers shared by the snapshot functions of sorts, modules and the runtime. */
#pragma once

#include <vector>

#include "pb/runtime/pb_obj.h"

namespace pb {

/* Appends the live objects of sort (creation order, each retained) to out, leaving out skip and
   any object whose last release is under way. The caller holds the odb lock. */
void odbCollect(pbSort *sort, pbObj *skip, std::vector<pbObj *> *out);

/* Moves collected objects into a vector (after the odb lock is given back). */
void odbAppendAll(pbVector **vec, std::vector<pbObj *> *objs);

}  // namespace pb
