/* The targets of a module's corpus program, a table the build generates: each target's entry point
   under a name of its own, since one program holds them all. */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace pbfuzz {

struct CorpusTarget {
    const char *name;  // the target, as its seed folder is named
    int (*run)(const uint8_t *data, size_t size);
};

extern const CorpusTarget corpusTargets[];
extern const size_t corpusTargetCount;

}  // namespace pbfuzz
