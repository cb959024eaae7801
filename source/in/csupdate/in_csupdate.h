/* The networking module's dated configuration migrations: the update functions the update table
   calls, named here for the tests and the fuzz target. Each takes the caller's document variable. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct csUpdate csUpdate;

void in___Csupdate20130104Func(pbObj *closure, csUpdate **update);
void in___Csupdate20171013Func(pbObj *closure, csUpdate **update);
void in___Csupdate20180703Func(pbObj *closure, csUpdate **update);
void in___Csupdate20190306Func(pbObj *closure, csUpdate **update);
void in___Csupdate20200204Func(pbObj *closure, csUpdate **update);
void in___Csupdate20200219Func(pbObj *closure, csUpdate **update);

PB_EXTERN_C_END
