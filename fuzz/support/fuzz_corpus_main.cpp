/* Main of the corpus programs that `make test` runs, one per module with all of its targets: feeds
   each target every file of its seed folder once, in name order, then shuts the runtime down so the
   leak checker sees every object released. A crash or sanitizer report fails the test.

   Usage: <program> SEEDS            every target over SEEDS/<target>
          <program> TARGET PATH...   one target over the given folders or files */
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_corpus.h"
#include "fuzz_support.h"

namespace pbfuzz {
extern bool runtimeStarted;
}

namespace {

const pbfuzz::CorpusTarget *findTarget(const char *name)
{
    for (size_t i = 0; i < pbfuzz::corpusTargetCount; i++)
        if (strcmp(pbfuzz::corpusTargets[i].name, name) == 0) return &pbfuzz::corpusTargets[i];
    return nullptr;
}

/* Feeds the target every file of the paths (folders or files); false when there is none. */
bool feed(const pbfuzz::CorpusTarget &target, const std::vector<std::filesystem::path> &paths)
{
    std::vector<std::filesystem::path> files;
    for (const auto &path : paths) {
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            for (const auto &entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else if (std::filesystem::is_regular_file(path, error)) {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        fprintf(stderr, "%s: no corpus files\n", target.name);
        return false;
    }
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        target.run((const uint8_t *)data.data(), data.size());
    }
    printf("%s: %zu corpus files passed\n", target.name, files.size());
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s SEEDS | TARGET PATH...\n", argv[0]);
        return 2;
    }
    bool ok = true;
    if (const pbfuzz::CorpusTarget *target = findTarget(argv[1])) {
        ok = feed(*target, std::vector<std::filesystem::path>(argv + 2, argv + argc));
    } else if (argc == 2) {
        // Every target, even after one found no seeds: each reports.
        for (size_t i = 0; i < pbfuzz::corpusTargetCount; i++)
            ok = feed(pbfuzz::corpusTargets[i], {std::filesystem::path(argv[1]) / pbfuzz::corpusTargets[i].name}) && ok;
    } else {
        fprintf(stderr, "no target %s\n", argv[1]);
        return 2;
    }
    pbfuzz::shutdownRuntime();
    return ok ? 0 : 1;
}
