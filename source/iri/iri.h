/* The whole API of the module "iri". */
#pragma once

#include "iri/iri_convert.h"
#include "iri/iri_file_name.h"
#include "iri/iri_gens.h"
#include "iri/iri_module.h"
#include "iri/iri_path_vector.h"
#include "iri/iri_pct.h"
#include "iri/iri_ref.h"
#include "iri/iri_scheme.h"
