/* inMapStaticStack: the configured component that carries one set of static map options. It has
   no process; the maps it makes take a snapshot of its options when they are created. */
#pragma once

#include "in/map_static/in_map_static_options.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct inMapStaticStack inMapStaticStack;

/* The stream's configuration is the store of the options, now and after each change. */
inMapStaticStack *inMapStaticStackCreate(inMapStaticOptions *options, trAnchor *optionalAnchor);
inMapStaticOptions *inMapStaticStackOptions(inMapStaticStack *stack);
/* Maps made later use the new options; existing maps keep their snapshot. */
void inMapStaticStackSetOptions(inMapStaticStack *stack, inMapStaticOptions *options);
void inMapStaticStackTraceCompleteAnchor(inMapStaticStack *stack, trAnchor *anchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_MAP_STATIC_STACK, inMapStaticStack, inMapStaticStack);
