/* Tool switches: dispatch a command line to one of several named tools (sub-commands). The first
   argument names the tool, in full or by a prefix that only one name begins with; the tool runs
   with the remaining arguments. A value with copy on write. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbToolSwitch pbToolSwitch;
typedef struct pbMessageSink pbMessageSink;
typedef struct pbSignal pbSignal;

/* A tool, with the signature of a module personality: the arguments after the tool's name
   (borrowed for the call), the sink for user-facing output and the argument given to
   pbToolSwitchRunTool (the abort signal, or null). */
typedef PB_BOOL (*pbToolSwitchToolFunc)(pbVector *argv, pbMessageSink *out, pbSignal *argument);

pbToolSwitch *pbToolSwitchCreate(void);
pbToolSwitch *pbToolSwitchCreateFrom(pbToolSwitch *ts);

/* The tool names in ascending order. */
pbVector *pbToolSwitchToolsVector(pbToolSwitch *ts);

PB_BOOL pbToolSwitchHasTool(pbToolSwitch *ts, pbString *tool);
PB_BOOL pbToolSwitchHasToolCstr(pbToolSwitch *ts, const char *tool, PB_INT toolLength);
PB_BOOL pbToolSwitchHasToolWcstr(pbToolSwitch *ts, const PB_CHAR *tool, PB_INT toolLength);

/* Registers toolFunc (may be null: the tool then succeeds without a call) under the name. */
void pbToolSwitchSetTool(pbToolSwitch **ts, pbString *tool, pbToolSwitchToolFunc toolFunc);
void pbToolSwitchSetToolCstr(pbToolSwitch **ts, const char *tool, PB_INT toolLength, pbToolSwitchToolFunc toolFunc);
void pbToolSwitchSetToolWcstr(pbToolSwitch **ts, const PB_CHAR *tool, PB_INT toolLength, pbToolSwitchToolFunc toolFunc);

void pbToolSwitchDelTool(pbToolSwitch **ts, pbString *tool);
void pbToolSwitchDelToolCstr(pbToolSwitch **ts, const char *tool, PB_INT toolLength);
void pbToolSwitchDelToolWcstr(pbToolSwitch **ts, const PB_CHAR *tool, PB_INT toolLength);

/* Runs the tool argv's first item names and returns its result. A missing, unknown or ambiguous
   name is reported to out and gives false. The caller's argv does not change. */
PB_BOOL pbToolSwitchRunTool(pbToolSwitch *ts, pbVector *argv, pbMessageSink *out, pbSignal *argument);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_TOOL_SWITCH, pbToolSwitch, pbToolSwitch);
