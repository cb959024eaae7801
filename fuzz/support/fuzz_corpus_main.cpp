/* Main of the corpus programs that `make test` runs: feeds every file of the given directories
   (or the given files) to the target once, in name order, then shuts the runtime down so the
   leak checker sees every object released. A crash or sanitizer report fails the test. */
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pb/runtime/pb_runtime.h"

namespace pbfuzz {
extern bool runtimeStarted;
}

int main(int argc, char **argv)
{
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; i++) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto &entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        fprintf(stderr, "no corpus files\n");
        return 1;
    }
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput((const uint8_t *)data.data(), data.size());
    }
    printf("%zu corpus files passed\n", files.size());
    if (pbfuzz::runtimeStarted) pbRuntimeShutdown();
    return 0;
}
