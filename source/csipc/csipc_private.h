/* What the files of the csipc library share and nothing outside it may bind to: the hooks of its
   components, the payload decoders of its IPC functions and the status server's entry points. */
#pragma once

#include "ipc/function/ipc_function_payload_internal.h"
#include "pb/runtime/pb_component.h"
#include "pb/runtime/pb_obj.h"
#include "pb/runtime/pb_sort.h"
#include "pb/sys/pb_types.h"

/* Every component, in start-up order (pb_component.h): the IPC functions by area, the client
   command, then the status server, whose key, monitor and halt signal outlive every server. */
#define CSIPC___MODULE_COMPONENTS(X)                                                                \
    X(FunctionControl, SHUTDOWN) X(FunctionModule, SHUTDOWN) X(FunctionObject, SHUTDOWN)              \
    X(FunctionSort, SHUTDOWN) X(FunctionUpdate, SHUTDOWN) X(ExecuteControl, SHUTDOWN) X(StatusServer, HALT_WAIT)

#define CSIPC___COMPONENT_HOOKS(name, phase) PB_COMPONENT_HOOKS(csipc, name, phase)

PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;
typedef struct pbIdentifier pbIdentifier;
typedef struct pbMessageSink pbMessageSink;
typedef struct pbSignal pbSignal;
typedef struct pbStore pbStore;
typedef struct pbString pbString;
typedef struct pbVector pbVector;
typedef struct csStatus csStatus;
typedef struct ipcClientSession ipcClientSession;
typedef struct ipcServerRequest ipcServerRequest;
typedef struct ipcServerSession ipcServerSession;
typedef struct csipc___StatusServer csipc___StatusServer;
typedef struct csipc___StatusServerModule csipc___StatusServerModule;
typedef struct csipc___StatusServerObject csipc___StatusServerObject;

CSIPC___MODULE_COMPONENTS(CSIPC___COMPONENT_HOOKS)

/* The module's components (for tests): the name of the one at a step of a hook's run (hook as
   pb::Component::Hook, kStartup for the start-up order) and whether the build has its hooks; null
   past the last. */
const char *csipc___ModuleComponent(PB_INT hook, PB_INT step, PB_BOOL *present);

/* The request payloads, one kind per IPC function (the start and stop kinds are the observe
   functions'): each a shape of the one decoder (csipc::kPayloadShapes) with csipc's checks on
   top. */
#define CSIPC___PAYLOAD_MODULE_CONFIG ((PB_INT)0)
#define CSIPC___PAYLOAD_MODULE_INFO ((PB_INT)1)
#define CSIPC___PAYLOAD_MODULE_STATUS ((PB_INT)2)
#define CSIPC___PAYLOAD_OBJECT_STATUS ((PB_INT)3)
#define CSIPC___PAYLOAD_SORT_NORMALIZE_CONFIG ((PB_INT)4)
#define CSIPC___PAYLOAD_UPDATE ((PB_INT)5)
#define CSIPC___PAYLOAD_CONTROL_TERMINATE ((PB_INT)6)
#define CSIPC___PAYLOAD_MODULE_START_OBSERVE ((PB_INT)7)
#define CSIPC___PAYLOAD_MODULE_STOP_OBSERVE ((PB_INT)8)
#define CSIPC___PAYLOAD_OBJECT_START_OBSERVE ((PB_INT)9)
#define CSIPC___PAYLOAD_OBJECT_STOP_OBSERVE ((PB_INT)10)
#define CSIPC___PAYLOAD_COUNT ((PB_INT)11)

/* csipc's checks of a payload the one decoder took by the kind's shape: a name must pass its
   check, the terminate flag's identifier is the String's text. On success the outputs the kind
   has are replaced (name: module, object or sort name; identifier: the flag's or the
   observation's; store: configuration; the two flags) and the others left as they were; each
   output may be null. */
PB_BOOL csipc___PayloadTryTake(PB_INT kind, const ipc___FunctionPayload *payload, pbString **name,
                               pbIdentifier **identifier, pbStore **store, PB_BOOL *full, PB_BOOL *includePrivateData);
/* The payload decoded by the kind's shape, then taken as above; false when either fails. Aborts
   on an unknown kind or a null payload. */
PB_BOOL csipc___PayloadTryDecode(PB_INT kind, pbBuffer *payload, pbString **name, pbIdentifier **identifier,
                                 pbStore **store, PB_BOOL *full, PB_BOOL *includePrivateData);
/* The identifier of the payload's first value, a Buffer, or null: what a start or stop request
   names before the rest of it is read. */
pbIdentifier *csipc___PayloadIdentifier(pbBuffer *payload);

/* The client command of the execute tool. */
PB_BOOL csipc___ExecuteControlTerminateSetDesiredFunc(pbObj *closure, ipcClientSession *session, pbVector *argv,
                                                      pbMessageSink *out, pbSignal *optionalAbort);

/* The session's status server (new reference), made on first use. */
csipc___StatusServer *csipc___StatusServerSetup(ipcServerSession *session);
void csipc___StatusServerHandleModuleStartObserve(csipc___StatusServer *server, ipcServerRequest *request);
void csipc___StatusServerHandleModuleStopObserve(csipc___StatusServer *server, ipcServerRequest *request);
void csipc___StatusServerHandleObjectStartObserve(csipc___StatusServer *server, ipcServerRequest *request);
void csipc___StatusServerHandleObjectStopObserve(csipc___StatusServer *server, ipcServerRequest *request);
/* A new running observation from a start request, evaluated once in the caller's thread (its
   first notify, if any, is sent before this returns), or null when the payload does not decode
   whole. */
csipc___StatusServerModule *csipc___StatusServerModuleTryCreate(ipcServerRequest *request);
csipc___StatusServerObject *csipc___StatusServerObjectTryCreate(ipcServerRequest *request);
/* Ends the observation with its end notify; aborts when it has ended. */
void csipc___StatusServerModuleHalt(csipc___StatusServerModule *sm);
void csipc___StatusServerObjectHalt(csipc___StatusServerObject *so);
/* The observations a session's server holds; a start past it fails. */
#define CSIPC___STATUS_SERVER_OBSERVATIONS_MAX ((PB_INT)4096)

PB_EXTERN_C_END

#ifdef __cplusplus
namespace csipc {
/* The one decoder's shape of each payload kind. */
inline constexpr PB_INT kPayloadShapes[] = {
    /* MODULE_CONFIG */ IPC___FUNCTION_PAYLOAD_STRING_FLAGS,
    /* MODULE_INFO */ IPC___FUNCTION_PAYLOAD_STRING,
    /* MODULE_STATUS */ IPC___FUNCTION_PAYLOAD_STRING,
    /* OBJECT_STATUS */ IPC___FUNCTION_PAYLOAD_STRING,
    /* SORT_NORMALIZE_CONFIG */ IPC___FUNCTION_PAYLOAD_STRING_STORE_FLAGS_THEN_ANY,
    /* UPDATE */ IPC___FUNCTION_PAYLOAD_STORE,
    /* CONTROL_TERMINATE */ IPC___FUNCTION_PAYLOAD_STRING,
    /* MODULE_START_OBSERVE */ IPC___FUNCTION_PAYLOAD_IDENTIFIER_STRING,
    /* MODULE_STOP_OBSERVE */ IPC___FUNCTION_PAYLOAD_IDENTIFIER,
    /* OBJECT_START_OBSERVE */ IPC___FUNCTION_PAYLOAD_IDENTIFIER_STRING,
    /* OBJECT_STOP_OBSERVE */ IPC___FUNCTION_PAYLOAD_IDENTIFIER,
};
static_assert(sizeof kPayloadShapes / sizeof kPayloadShapes[0] == CSIPC___PAYLOAD_COUNT);
/* The status's current items in their store form; an empty store without a status. */
pbStore *statusStore(csStatus *optionalStatus);
/* Hands the request to its session's status server. */
void observe(ipcServerRequest *request, void (*handle)(csipc___StatusServer *, ipcServerRequest *));
}  // namespace csipc
#endif

PB_TYPE_DECLARE(csipc, CSIPC___STATUS_SERVER, csipc___StatusServer, csipc___StatusServer);
PB_TYPE_DECLARE(csipc, CSIPC___STATUS_SERVER_MODULE, csipc___StatusServerModule, csipc___StatusServerModule);
PB_TYPE_DECLARE(csipc, CSIPC___STATUS_SERVER_OBJECT, csipc___StatusServerObject, csipc___StatusServerObject);
