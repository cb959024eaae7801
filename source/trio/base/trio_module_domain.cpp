/* The process domain "TRIO": two threads at normal priority for the processes of every trace output,
   so writing trace data never waits behind the system domains it traces. */
#include "pb/base/pb_string.h"
#include "pb/exec/pb_process_domain.h"
#include "pb/exec/pb_process_domain_options.h"
#include "pb/exec/pb_thread_priority.h"
#include "pb/runtime/pb_ref.h"
#include "trio/trio_private.h"

namespace {

pbProcessDomain *domain = nullptr;

}  // namespace

extern "C" {

PB_BOOL trio___ModuleDomainStartup(void)
{
    auto options = pb::adopt(pbProcessDomainOptionsCreate());
    pbProcessDomainOptionsSetThreadCount(options.ptr(), 2);
    pbProcessDomainOptionsSetThreadPriority(options.ptr(), PB_THREAD_PRIORITY_NORMAL);
    auto name = pb::adopt(pbStringCreateFromCstr("TRIO", -1));
    domain = pbProcessDomainTryCreate(options.get(), name.get());
    return domain != nullptr;
}

void trio___ModuleDomainShutdown(void) { pb::replace(&domain, nullptr); }

pbProcessDomain *trio___ModulePbProcessDomain(void) { return pbProcessDomainRetain(domain); }

}  // extern "C"
