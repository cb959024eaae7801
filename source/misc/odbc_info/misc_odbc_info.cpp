/* The ODBC driver list's public object: a hold on its implementation whose end halts it. */
#include "misc/odbc_info/misc_odbc_info.h"

#include "misc/odbc_info/misc_odbc_info_private.h"
#include "pb/runtime/pb_closure.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Wraps the implementation object in a closure, so that freeing the public object calls
// misc___OdbcInfoImpHalt. Both creators make a trace stream, adopt the implementation with its
// halt function and schedule it; the request variant attaches the request in between. The other
// functions forward to the implementation, whose monitor does the locking.
struct miscOdbcInfo {
    pbObj obj;
    pb::Closure<misc___OdbcInfoImp> imp;
};

namespace {

/* Anchor flags of an info object below the request it answers. */
constexpr PB_INT kRequestAnchorFlags = 20;

}  // namespace

PB_TYPE_DEFINE(misc, MISC_ODBC_INFO, miscOdbcInfo, miscOdbcInfo, pb::closureFree<&miscOdbcInfo::imp>, nullptr,
               nullptr);

extern "C" {

miscOdbcInfo *miscOdbcInfoCreate(trAnchor *anchor)
{
    auto trs = pb::adopt(trStreamCreateCstr("MISC_ODBC_INFO", -1));
    if (anchor) trAnchorComplete(anchor, trs.get());
    auto info = pb::adopt(miscOdbcInfoCreateObj());
    // Adopted before it is scheduled, so that from the first run on, the release of info is sure
    // to ask for the halt.
    info->imp.adopt(misc___OdbcInfoImpCreate(trs.get()), misc___OdbcInfoImpHalt);
    misc___OdbcInfoImpSchedule(info->imp.get());
    return info.release();
}

miscOdbcInfo *miscOdbcInfoTryCreateWithIpcServerRequest(ipcServerRequest *request)
{
    PB_ASSERT(request);
    auto trs = pb::adopt(trStreamCreateCstr("MISC_ODBC_INFO", -1));
    // The temporary anchor lives until the end of this statement, long enough for the call that
    // completes it.
    ipcServerRequestTraceCompleteAnchor(request, pb::adopt(trAnchorCreate(trs.get(), kRequestAnchorFlags)).get());
    auto info = pb::adopt(miscOdbcInfoCreateObj());
    info->imp.adopt(misc___OdbcInfoImpCreate(trs.get()), misc___OdbcInfoImpHalt);
    // Must come before the schedule call: a run that finds no request enumerates, halts the
    // process and leaves nobody to answer.
    misc___OdbcInfoImpAttachRequest(info->imp.get(), request);
    misc___OdbcInfoImpSchedule(info->imp.get());
    return info.release();
}

void miscOdbcInfoTraceCompleteAnchor(miscOdbcInfo *info, trAnchor *anchor)
{
    PB_ASSERT(info);
    PB_ASSERT(anchor);
    auto trs = pb::adopt(misc___OdbcInfoImpTrStream(info->imp.get()));
    trAnchorComplete(anchor, trs.get());
}

PB_BOOL miscOdbcInfoEnd(miscOdbcInfo *info)
{
    PB_ASSERT(info);
    return misc___OdbcInfoImpEnd(info->imp.get());
}

void miscOdbcInfoEndAddSignalable(miscOdbcInfo *info, pbSignalable *signalable)
{
    PB_ASSERT(info);
    misc___OdbcInfoImpEndAddSignalable(info->imp.get(), signalable);
}

void miscOdbcInfoEndDelSignalable(miscOdbcInfo *info, pbSignalable *signalable)
{
    PB_ASSERT(info);
    misc___OdbcInfoImpEndDelSignalable(info->imp.get(), signalable);
}

struct miscOdbcInfoResult *miscOdbcInfoResult(miscOdbcInfo *info)
{
    PB_ASSERT(info);
    return misc___OdbcInfoImpResult(info->imp.get());
}

PB_BOOL miscOdbcInfoHasResult(miscOdbcInfo *info)
{
    PB_ASSERT(info);
    // The getter returns a reference of its own, which must be adopted even for a mere null test
    // or the result would leak.
    auto result = pb::adopt(misc___OdbcInfoImpResult(info->imp.get()));
    return result ? PB_TRUE : PB_FALSE;
}

}  // extern "C"
