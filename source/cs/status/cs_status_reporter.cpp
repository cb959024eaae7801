/* Status reporters. A change converts the item to a property value before any lock, then under
   the reporter's monitor changes the status (which takes its region) and the stream's property, so
   that both happen together with respect to other calls on the same reporter. */
#include "cs/status/cs_status_private.h"
#include "cs/status/cs_status_reporter.h"

#include "pb/base/pb_monitor.h"
#include "pb/base/pb_string_format.h"
#include "cs/cs_private.h"
#include "tr/tr_anchor.h"
#include "tr/tr_property_value.h"
#include "tr/tr_stream.h"

struct csStatusReporter {
    pbObj obj;
    trStream *trs;
    pbMonitor *monitor;
    csStatus *status;
};

namespace {

/* The name of the item "csUp", made at module start-up. */
pbString *upName = nullptr;

void statusReporterFree(pbObj *obj)
{
    csStatusReporter *reporter = csStatusReporterFrom(obj);
    if (reporter->trs) trStreamRelease(reporter->trs);
    if (reporter->monitor) pbMonitorRelease(reporter->monitor);
    if (reporter->status) csStatusRelease(reporter->status);
}

void setMade(csStatusReporter *reporter, pbString *name, csStatusItem *adopted)
{
    csStatusReporterSetItem(reporter, name, pb::adopt(adopted).get());
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_STATUS_REPORTER, csStatusReporter, csStatusReporter, statusReporterFree, nullptr, nullptr);

extern "C" {

void cs___StatusReporterStartup(void) { upName = pbStringCreateFromCstr("csUp", -1); }

void cs___StatusReporterShutdown(void)
{
    pbStringRelease(upName);
    upName = cs___Invalid<pbString>();
}

csStatusReporter *csStatusReporterCreate(trAnchor *optionalAnchor)
{
    csStatusReporter *reporter = csStatusReporterCreateObj();
    reporter->trs = trStreamCreateCstr("CS_STATUS_REPORTER", -1);
    reporter->monitor = pbMonitorCreate();
    reporter->status = cs___StatusCreate();
    if (optionalAnchor) trAnchorComplete(optionalAnchor, reporter->trs);
    return reporter;
}

void csStatusReporterTraceCompleteAnchor(csStatusReporter *reporter, trAnchor *anchor)
{
    PB_ASSERT(reporter);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, reporter->trs);
}

csStatus *csStatusReporterStatus(csStatusReporter *reporter)
{
    PB_ASSERT(reporter);
    return csStatusRetain(reporter->status);
}

csStatusItem *csStatusReporterItem(csStatusReporter *reporter, pbString *name)
{
    PB_ASSERT(reporter);
    auto items = pb::adopt(csStatusItems(reporter->status));
    return csStatusItemsItem(items.get(), name);
}

csStatusItem *csStatusReporterItemCstr(csStatusReporter *reporter, const char *name, PB_INT nameLength)
{
    return csStatusReporterItem(reporter, cs::nameFromCstr(name, nameLength).get());
}

csStatusItem *csStatusReporterItemWcstr(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength)
{
    return csStatusReporterItem(reporter, cs::nameFromWcstr(name, nameLength).get());
}

PB_BOOL csStatusReporterHasItem(csStatusReporter *reporter, pbString *name)
{
    return pb::adopt(csStatusReporterItem(reporter, name)) ? PB_TRUE : PB_FALSE;
}

PB_BOOL csStatusReporterHasItemCstr(csStatusReporter *reporter, const char *name, PB_INT nameLength)
{
    return csStatusReporterHasItem(reporter, cs::nameFromCstr(name, nameLength).get());
}

PB_BOOL csStatusReporterHasItemWcstr(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength)
{
    return csStatusReporterHasItem(reporter, cs::nameFromWcstr(name, nameLength).get());
}

void csStatusReporterSetItem(csStatusReporter *reporter, pbString *name, csStatusItem *item)
{
    PB_ASSERT(reporter);
    PB_ASSERT(name);
    PB_ASSERT(item);
    auto value = pb::adopt(csStatusItemToTrPropertyValue(item));
    pb::MonitorGuard guard(reporter->monitor);
    cs___StatusSetItem(reporter->status, name, item);
    trStreamSetProperty(reporter->trs, name, value.get());
}

void csStatusReporterDelItem(csStatusReporter *reporter, pbString *name)
{
    PB_ASSERT(reporter);
    pb::MonitorGuard guard(reporter->monitor);
    cs___StatusDelItem(reporter->status, name);
    trStreamDelProperty(reporter->trs, name);
}

void csStatusReporterDelItemCstr(csStatusReporter *reporter, const char *name, PB_INT nameLength)
{
    csStatusReporterDelItem(reporter, cs::nameFromCstr(name, nameLength).get());
}

void csStatusReporterDelItemWcstr(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength)
{
    csStatusReporterDelItem(reporter, cs::nameFromWcstr(name, nameLength).get());
}

void csStatusReporterSetUp(csStatusReporter *reporter, PB_BOOL up)
{
    csStatusReporterSetItemBool(reporter, upName, up);
}

/* The value forms over a string name. */

void csStatusReporterSetItemBool(csStatusReporter *reporter, pbString *name, PB_BOOL value)
{
    setMade(reporter, name, csStatusItemCreateBool(value));
}

void csStatusReporterSetItemInt(csStatusReporter *reporter, pbString *name, PB_INT value)
{
    setMade(reporter, name, csStatusItemCreateInt(value));
}

void csStatusReporterSetItemString(csStatusReporter *reporter, pbString *name, pbString *value)
{
    setMade(reporter, name, csStatusItemCreateString(value));
}

void csStatusReporterSetItemStringFormat(csStatusReporter *reporter, pbString *name, pbString *format, ...)
{
    va_list args;
    va_start(args, format);
    auto value = pb::adopt(pbStringCreateFromFormatArgList(format, args));
    va_end(args);
    csStatusReporterSetItemString(reporter, name, value.get());
}

void csStatusReporterSetItemStringFormatCstr(csStatusReporter *reporter, pbString *name, const char *format,
                                             PB_INT formatLength, ...)
{
    va_list args;
    va_start(args, formatLength);
    auto value = pb::adopt(pbStringCreateFromFormatCstrArgList(format, formatLength, args));
    va_end(args);
    csStatusReporterSetItemString(reporter, name, value.get());
}

void csStatusReporterSetItemStringFormatWcstr(csStatusReporter *reporter, pbString *name, const PB_CHAR *format,
                                              PB_INT formatLength, ...)
{
    va_list args;
    va_start(args, formatLength);
    auto value = pb::adopt(pbStringCreateFromFormatWcstrArgList(format, formatLength, args));
    va_end(args);
    csStatusReporterSetItemString(reporter, name, value.get());
}

void csStatusReporterSetItemBuffer(csStatusReporter *reporter, pbString *name, pbBuffer *value)
{
    setMade(reporter, name, csStatusItemCreateBuffer(value));
}

void csStatusReporterSetItemStore(csStatusReporter *reporter, pbString *name, pbStore *value)
{
    setMade(reporter, name, csStatusItemCreateStore(value));
}

/* The name as UTF-8 text. */

void csStatusReporterSetItemCstr(csStatusReporter *reporter, const char *name, PB_INT nameLength,
                                 csStatusItem *item)
{
    csStatusReporterSetItem(reporter, cs::nameFromCstr(name, nameLength).get(), item);
}

void csStatusReporterSetItemCstrBool(csStatusReporter *reporter, const char *name, PB_INT nameLength, PB_BOOL value)
{
    csStatusReporterSetItemBool(reporter, cs::nameFromCstr(name, nameLength).get(), value);
}

void csStatusReporterSetItemCstrInt(csStatusReporter *reporter, const char *name, PB_INT nameLength, PB_INT value)
{
    csStatusReporterSetItemInt(reporter, cs::nameFromCstr(name, nameLength).get(), value);
}

void csStatusReporterSetItemCstrString(csStatusReporter *reporter, const char *name, PB_INT nameLength,
                                       pbString *value)
{
    csStatusReporterSetItemString(reporter, cs::nameFromCstr(name, nameLength).get(), value);
}

void csStatusReporterSetItemCstrStringFormat(csStatusReporter *reporter, const char *name, PB_INT nameLength,
                                             pbString *format, ...)
{
    va_list args;
    va_start(args, format);
    auto value = pb::adopt(pbStringCreateFromFormatArgList(format, args));
    va_end(args);
    csStatusReporterSetItemCstrString(reporter, name, nameLength, value.get());
}

void csStatusReporterSetItemCstrStringFormatCstr(csStatusReporter *reporter, const char *name, PB_INT nameLength,
                                                 const char *format, PB_INT formatLength, ...)
{
    va_list args;
    va_start(args, formatLength);
    auto value = pb::adopt(pbStringCreateFromFormatCstrArgList(format, formatLength, args));
    va_end(args);
    csStatusReporterSetItemCstrString(reporter, name, nameLength, value.get());
}

void csStatusReporterSetItemCstrStringFormatWcstr(csStatusReporter *reporter, const char *name, PB_INT nameLength,
                                                  const PB_CHAR *format, PB_INT formatLength, ...)
{
    va_list args;
    va_start(args, formatLength);
    auto value = pb::adopt(pbStringCreateFromFormatWcstrArgList(format, formatLength, args));
    va_end(args);
    csStatusReporterSetItemCstrString(reporter, name, nameLength, value.get());
}

void csStatusReporterSetItemCstrBuffer(csStatusReporter *reporter, const char *name, PB_INT nameLength,
                                       pbBuffer *value)
{
    csStatusReporterSetItemBuffer(reporter, cs::nameFromCstr(name, nameLength).get(), value);
}

void csStatusReporterSetItemCstrStore(csStatusReporter *reporter, const char *name, PB_INT nameLength,
                                      pbStore *value)
{
    csStatusReporterSetItemStore(reporter, cs::nameFromCstr(name, nameLength).get(), value);
}

/* The name as wide text. */

void csStatusReporterSetItemWcstr(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength,
                                  csStatusItem *item)
{
    csStatusReporterSetItem(reporter, cs::nameFromWcstr(name, nameLength).get(), item);
}

void csStatusReporterSetItemWcstrBool(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength,
                                      PB_BOOL value)
{
    csStatusReporterSetItemBool(reporter, cs::nameFromWcstr(name, nameLength).get(), value);
}

void csStatusReporterSetItemWcstrInt(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength,
                                     PB_INT value)
{
    csStatusReporterSetItemInt(reporter, cs::nameFromWcstr(name, nameLength).get(), value);
}

void csStatusReporterSetItemWcstrString(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength,
                                        pbString *value)
{
    csStatusReporterSetItemString(reporter, cs::nameFromWcstr(name, nameLength).get(), value);
}

void csStatusReporterSetItemWcstrStringFormat(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength,
                                              pbString *format, ...)
{
    va_list args;
    va_start(args, format);
    auto value = pb::adopt(pbStringCreateFromFormatArgList(format, args));
    va_end(args);
    csStatusReporterSetItemWcstrString(reporter, name, nameLength, value.get());
}

void csStatusReporterSetItemWcstrStringFormatCstr(csStatusReporter *reporter, const PB_CHAR *name,
                                                  PB_INT nameLength, const char *format, PB_INT formatLength, ...)
{
    va_list args;
    va_start(args, formatLength);
    auto value = pb::adopt(pbStringCreateFromFormatCstrArgList(format, formatLength, args));
    va_end(args);
    csStatusReporterSetItemWcstrString(reporter, name, nameLength, value.get());
}

void csStatusReporterSetItemWcstrStringFormatWcstr(csStatusReporter *reporter, const PB_CHAR *name,
                                                   PB_INT nameLength, const PB_CHAR *format, PB_INT formatLength,
                                                   ...)
{
    va_list args;
    va_start(args, formatLength);
    auto value = pb::adopt(pbStringCreateFromFormatWcstrArgList(format, formatLength, args));
    va_end(args);
    csStatusReporterSetItemWcstrString(reporter, name, nameLength, value.get());
}

void csStatusReporterSetItemWcstrBuffer(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength,
                                        pbBuffer *value)
{
    csStatusReporterSetItemBuffer(reporter, cs::nameFromWcstr(name, nameLength).get(), value);
}

void csStatusReporterSetItemWcstrStore(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength,
                                       pbStore *value)
{
    csStatusReporterSetItemStore(reporter, cs::nameFromWcstr(name, nameLength).get(), value);
}

}  // extern "C"
