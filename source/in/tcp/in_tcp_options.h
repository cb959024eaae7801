/* inTcpOptions: what a stack's TCP sockets use (port range, blacklist, keep-alive); a copy-on-write
   value whose settings keep default markers, with a store form. */
#pragma once

#include "in/tcp/in_tcp_port_range.h"

/* Declares a value type for TCP socket settings that callers hold by pointer. Reading functions
   take the pointer, while changing functions take its address, because a write to a shared object
   puts a copy into the caller's variable. Each of the five settings has a value and a default
   marker, with a getter and a setter for both. */
PB_EXTERN_C_BEGIN

typedef struct inTcpOptions inTcpOptions;

/* All settings at their defaults, and no port range. */
inTcpOptions *inTcpOptionsCreate(void);
inTcpOptions *inTcpOptionsCreateFrom(inTcpOptions *source);

/* "portRange" whenever set; the rest with full or a cleared marker. */
pbStore *inTcpOptionsStore(inTcpOptions *options, PB_BOOL full);
/* Never null: a bad "portRange" is left out instead of failing the whole. */
inTcpOptions *inTcpOptionsRestore(pbStore *store);

/* A reference for the caller to release, or null without a range. */
inTcpPortRange *inTcpOptionsPortRange(inTcpOptions *options);
PB_BOOL inTcpOptionsHasPortRange(inTcpOptions *options);
/* The range must not be null; the options take their own reference. */
void inTcpOptionsSetPortRange(inTcpOptions **options, inTcpPortRange *range);
void inTcpOptionsDelPortRange(inTcpOptions **options);

PB_BOOL inTcpOptionsBlacklistEnabled(inTcpOptions *options);
void inTcpOptionsSetBlacklistEnabled(inTcpOptions **options, PB_BOOL enabled);
PB_BOOL inTcpOptionsBlacklistEnabledDefault(inTcpOptions *options);
void inTcpOptionsSetBlacklistEnabledDefault(inTcpOptions **options);

PB_INT inTcpOptionsBlacklistTimeout(inTcpOptions *options);
/* Must be above 0, as must the granularity and the keep-alive time. */
void inTcpOptionsSetBlacklistTimeout(inTcpOptions **options, PB_INT timeout);
PB_BOOL inTcpOptionsBlacklistTimeoutDefault(inTcpOptions *options);
void inTcpOptionsSetBlacklistTimeoutDefault(inTcpOptions **options);

PB_INT inTcpOptionsBlacklistGranularity(inTcpOptions *options);
void inTcpOptionsSetBlacklistGranularity(inTcpOptions **options, PB_INT granularity);
PB_BOOL inTcpOptionsBlacklistGranularityDefault(inTcpOptions *options);
void inTcpOptionsSetBlacklistGranularityDefault(inTcpOptions **options);

PB_BOOL inTcpOptionsKeepAliveEnabled(inTcpOptions *options);
void inTcpOptionsSetKeepAliveEnabled(inTcpOptions **options, PB_BOOL enabled);
PB_BOOL inTcpOptionsKeepAliveEnabledDefault(inTcpOptions *options);
void inTcpOptionsSetKeepAliveEnabledDefault(inTcpOptions **options);

PB_INT inTcpOptionsKeepAliveTime(inTcpOptions *options);
/* The default of 30000 is 30 seconds. */
void inTcpOptionsSetKeepAliveTime(inTcpOptions **options, PB_INT milliseconds);
PB_BOOL inTcpOptionsKeepAliveTimeDefault(inTcpOptions *options);
void inTcpOptionsSetKeepAliveTimeDefault(inTcpOptions **options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_TCP_OPTIONS, inTcpOptions, inTcpOptions);
