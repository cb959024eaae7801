/* The module "iri": Internationalized Resource Identifiers and URIs as plain strings. */
#pragma once

#include "pb/runtime/pb_module.h"

PB_EXTERN_C_BEGIN

extern pb___Module iri___module;
extern const pb___ModuleRecord iri___module_record;

/* The module object (static, never freed). */
pb___Module *iriModule(void);

PB_EXTERN_C_END
