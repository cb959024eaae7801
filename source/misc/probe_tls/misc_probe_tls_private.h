/* The TLS probe's implementation object, the host rule of its options, the bound on the probes a
   server session has in flight and the time limit of a probe (a test hook). */
#pragma once

#include "ipc/server/ipc_server_request.h"
#include "misc/probe_tls/misc_probe_tls_options.h"
#include "misc/probe_tls/misc_probe_tls_result.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_sort.h"
#include "tr/tr_stream.h"

PB_EXTERN_C_BEGIN

/* The probes one server session may have in flight; a request beyond them is left unanswered. */
#define MISC___PROBE_TLS_SESSION_MAX_PROBES ((PB_INT)8)
/* How long a probe may take from its start before it ends with what it has. */
#define MISC___PROBE_TLS_TIME_LIMIT_MS ((PB_INT)30000)

/* An IP address in host form or a domain name that passes the IDNA check. */
PB_BOOL misc___ProbeTlsOptionsRemoteHostOk(pbString *host);

/* The options a request payload holds: exactly one binary store and nothing after it; null
   otherwise. */
struct miscProbeTlsOptions *misc___ProbeTlsOptionsTryDecodePayload(pbBuffer *payload);

typedef struct misc___ProbeTlsImp misc___ProbeTlsImp;

/* Scheduled at once. */
misc___ProbeTlsImp *misc___ProbeTlsImpCreate(struct miscProbeTlsOptions *options, trStream *trs);
/* Null as miscProbeTlsTryCreateWithIpcServerRequest says. */
misc___ProbeTlsImp *misc___ProbeTlsImpTryCreateWithIpcServerRequest(ipcServerRequest *request);
/* The public probe's end: a probe that answers a request runs on to its end. */
void misc___ProbeTlsImpHalt(misc___ProbeTlsImp *imp);

trStream *misc___ProbeTlsImpTrStream(misc___ProbeTlsImp *imp);
struct miscProbeTlsOptions *misc___ProbeTlsImpOptions(misc___ProbeTlsImp *imp);
PB_BOOL misc___ProbeTlsImpEnd(misc___ProbeTlsImp *imp);
void misc___ProbeTlsImpEndAddSignalable(misc___ProbeTlsImp *imp, pbSignalable *signalable);
void misc___ProbeTlsImpEndDelSignalable(misc___ProbeTlsImp *imp, pbSignalable *signalable);
struct miscProbeTlsResult *misc___ProbeTlsImpResult(misc___ProbeTlsImp *imp);

/* A place among the probes in flight of the request's session, given back when the object is
   freed; null, with a notable line on trs, when the session has none left. */
pbObj *misc___ProbeTlsIpcTrySlot(ipcServerRequest *request, trStream *trs);

/* The time limit of probes started from now on, in milliseconds; 0 restores the standard one. */
void misc___ProbeTlsSetTimeLimit(PB_INT milliseconds);

PB_EXTERN_C_END

PB_TYPE_DECLARE(misc, MISC___PROBE_TLS_IMP, misc___ProbeTlsImp, misc___ProbeTlsImp);
