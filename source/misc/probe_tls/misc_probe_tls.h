/* The TLS probe: one TLS connection to a server, on stacks of its own made from its options, that
   reports the certificate and chain the server presents and sends nothing. A process of its own
   runs it; releasing the probe before its end stops it without a result. */
#pragma once

#include "ipc/server/ipc_server_request.h"
#include "misc/probe_tls/misc_probe_tls_options.h"
#include "misc/probe_tls/misc_probe_tls_result.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_sort.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct miscProbeTls miscProbeTls;

/* anchor (may be null) is completed with the probe's trace stream. */
miscProbeTls *miscProbeTlsCreate(struct miscProbeTlsOptions *options, trAnchor *anchor);
/* A probe that answers the request with its result when it ends, and runs to that end when
   released; the options are the request's payload. Null, the request left unanswered, when the
   payload is not one binary store, or when the request's session has as many probes in flight as
   it may. */
miscProbeTls *miscProbeTlsTryCreateWithIpcServerRequest(ipcServerRequest *request);

void miscProbeTlsTraceCompleteAnchor(miscProbeTls *probe, trAnchor *anchor);
struct miscProbeTlsOptions *miscProbeTlsOptions(miscProbeTls *probe);

PB_BOOL miscProbeTlsEnd(miscProbeTls *probe);
void miscProbeTlsEndAddSignalable(miscProbeTls *probe, pbSignalable *signalable);
void miscProbeTlsEndDelSignalable(miscProbeTls *probe, pbSignalable *signalable);

/* Null before the end. */
struct miscProbeTlsResult *miscProbeTlsResult(miscProbeTls *probe);
PB_BOOL miscProbeTlsHasResult(miscProbeTls *probe);

PB_EXTERN_C_END

PB_TYPE_DECLARE(misc, MISC_PROBE_TLS, miscProbeTls, miscProbeTls);
