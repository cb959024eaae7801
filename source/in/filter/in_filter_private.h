/* The implementation behind an address filter handle: its process rebuilds the allow-list from the
   options' entries (literals, names and SRV services looked up on the observed stack), and checks
   look the address up in the last completed list in the caller's thread. */
#pragma once

#include "in/filter/in_filter_options.h"
#include "in/base/in_address.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_vector.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct in___FilterImp in___FilterImp;

/* Runs the process once in the caller's thread before it returns. */
in___FilterImp *in___FilterImpCreate(struct inFilterOptions *options, trAnchor *optionalAnchor);
/* Once only. */
void in___FilterImpHalt(in___FilterImp *imp);
void in___FilterImpTraceCompleteAnchor(in___FilterImp *imp, trAnchor *anchor);

struct inFilterOptions *in___FilterImpOptions(in___FilterImp *imp);
void in___FilterImpSetOptions(in___FilterImp *imp, struct inFilterOptions *options);

PB_BOOL in___FilterImpCheck(in___FilterImp *imp, inAddress *address);

/* The allow-list as a sorted set of address ranges, from pairs of an address and its matching bits
   (a boxed integer; below 0: all of them). Accepts gives the answer of asking every pair whether
   the address has its version and its leading bits. */
pbBuffer *in___FilterAllowTableCreate(pbVector *addresses, pbVector *matchingBits);
PB_BOOL in___FilterAllowTableAccepts(pbBuffer *table, inAddress *address);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN___FILTER_IMP, in___FilterImp, in___FilterImp);
