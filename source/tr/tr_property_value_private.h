/* The internal functions and object layout of tr_property_value.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "tr/tr_property_value_internal.h"

PB_EXTERN_C_BEGIN

/* For tests: how many encoded forms all values have made. */
PB_INT tr___PropertyValueDbgEncodings(void);

typedef struct trPropertyValue {
    pbObj obj;
    PB_INT type;
    PB_BOOL boolValue; /* false unless BOOL */
    PB_INT intValue;   /* PB_INT_MIN unless INT */
    pbObj *value;      /* the string, buffer or store; null for BOOL and INT */
    pbBuffer *encoded; /* type byte, then the value in the binary value codec; null until first asked
                          for, then set once (atomically) */
} trPropertyValue;

PB_EXTERN_C_END
