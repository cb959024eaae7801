/* Status reporters: the owner's handle on a status. It sets and deletes items and mirrors each as
   a trace property of the same name on its stream "CS_STATUS_REPORTER"; changes through one
   reporter are serialised (reporter monitor, then the status's region). A reporter never ends its
   status. */
#pragma once

#include <stdarg.h>

#include "cs/status/cs_status.h"
#include "cs/status/cs_status_item.h"

PB_EXTERN_C_BEGIN

typedef struct trAnchor trAnchor;
typedef struct csStatusReporter csStatusReporter;

csStatusReporter *csStatusReporterCreate(trAnchor *optionalAnchor);
void csStatusReporterTraceCompleteAnchor(csStatusReporter *reporter, trAnchor *anchor);
csStatus *csStatusReporterStatus(csStatusReporter *reporter);

/* Names must pass pbNameCamelCaseOk(name, true); a text name is made a string first. */
csStatusItem *csStatusReporterItem(csStatusReporter *reporter, pbString *name);
csStatusItem *csStatusReporterItemCstr(csStatusReporter *reporter, const char *name, PB_INT nameLength);
csStatusItem *csStatusReporterItemWcstr(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength);
PB_BOOL csStatusReporterHasItem(csStatusReporter *reporter, pbString *name);
PB_BOOL csStatusReporterHasItemCstr(csStatusReporter *reporter, const char *name, PB_INT nameLength);
PB_BOOL csStatusReporterHasItemWcstr(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength);

/* Deletes the item and its trace property; the update signal fires even when it was not set. */
void csStatusReporterDelItem(csStatusReporter *reporter, pbString *name);
void csStatusReporterDelItemCstr(csStatusReporter *reporter, const char *name, PB_INT nameLength);
void csStatusReporterDelItemWcstr(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength);

/* Sets the BOOL item "csUp". */
void csStatusReporterSetUp(csStatusReporter *reporter, PB_BOOL up);

/* The 27 setters: the name as a string, as UTF-8 text (Cstr) or wide text (Wcstr), times the value
   as an item, a boolean, an integer, a string, a formatted string (three forms), a buffer or a
   store. */
void csStatusReporterSetItem(csStatusReporter *reporter, pbString *name, csStatusItem *item);
void csStatusReporterSetItemBool(csStatusReporter *reporter, pbString *name, PB_BOOL value);
void csStatusReporterSetItemInt(csStatusReporter *reporter, pbString *name, PB_INT value);
void csStatusReporterSetItemString(csStatusReporter *reporter, pbString *name, pbString *value);
void csStatusReporterSetItemStringFormat(csStatusReporter *reporter, pbString *name, pbString *format, ...);
void csStatusReporterSetItemStringFormatCstr(csStatusReporter *reporter, pbString *name, const char *format,
                                             PB_INT formatLength, ...);
void csStatusReporterSetItemStringFormatWcstr(csStatusReporter *reporter, pbString *name, const PB_CHAR *format,
                                              PB_INT formatLength, ...);
void csStatusReporterSetItemBuffer(csStatusReporter *reporter, pbString *name, pbBuffer *value);
void csStatusReporterSetItemStore(csStatusReporter *reporter, pbString *name, pbStore *value);

void csStatusReporterSetItemCstr(csStatusReporter *reporter, const char *name, PB_INT nameLength,
                                 csStatusItem *item);
void csStatusReporterSetItemCstrBool(csStatusReporter *reporter, const char *name, PB_INT nameLength,
                                     PB_BOOL value);
void csStatusReporterSetItemCstrInt(csStatusReporter *reporter, const char *name, PB_INT nameLength, PB_INT value);
void csStatusReporterSetItemCstrString(csStatusReporter *reporter, const char *name, PB_INT nameLength,
                                       pbString *value);
void csStatusReporterSetItemCstrStringFormat(csStatusReporter *reporter, const char *name, PB_INT nameLength,
                                             pbString *format, ...);
void csStatusReporterSetItemCstrStringFormatCstr(csStatusReporter *reporter, const char *name, PB_INT nameLength,
                                                 const char *format, PB_INT formatLength, ...);
void csStatusReporterSetItemCstrStringFormatWcstr(csStatusReporter *reporter, const char *name,
                                                  PB_INT nameLength, const PB_CHAR *format, PB_INT formatLength,
                                                  ...);
void csStatusReporterSetItemCstrBuffer(csStatusReporter *reporter, const char *name, PB_INT nameLength,
                                       pbBuffer *value);
void csStatusReporterSetItemCstrStore(csStatusReporter *reporter, const char *name, PB_INT nameLength,
                                      pbStore *value);

void csStatusReporterSetItemWcstr(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength,
                                  csStatusItem *item);
void csStatusReporterSetItemWcstrBool(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength,
                                      PB_BOOL value);
void csStatusReporterSetItemWcstrInt(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength,
                                     PB_INT value);
void csStatusReporterSetItemWcstrString(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength,
                                        pbString *value);
void csStatusReporterSetItemWcstrStringFormat(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength,
                                              pbString *format, ...);
void csStatusReporterSetItemWcstrStringFormatCstr(csStatusReporter *reporter, const PB_CHAR *name,
                                                  PB_INT nameLength, const char *format, PB_INT formatLength, ...);
void csStatusReporterSetItemWcstrStringFormatWcstr(csStatusReporter *reporter, const PB_CHAR *name,
                                                   PB_INT nameLength, const PB_CHAR *format, PB_INT formatLength,
                                                   ...);
void csStatusReporterSetItemWcstrBuffer(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength,
                                        pbBuffer *value);
void csStatusReporterSetItemWcstrStore(csStatusReporter *reporter, const PB_CHAR *name, PB_INT nameLength,
                                       pbStore *value);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_STATUS_REPORTER, csStatusReporter, csStatusReporter);
