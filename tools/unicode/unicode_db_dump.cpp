// Writes the dump of the nine Unicode lookups to standard output: every section, or those named on
// the command line. With --digests it writes one line "<section> <digest>" per section instead, the
// form of test/data/pb/unicode_db_digests.txt.
//
// tools/unicode/unicode-check builds it from the generated source alone, without the runtime, so it
// brings its own assertion routine.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "pb/sys/pb_abort.h"
#include "pb_unicode_db_dump.h"

void pb___Abort(const char *message, const char *file, int line, const char *expression)
{
    fprintf(stderr, "ABNORMAL PROGRAM TERMINATION\n    Message   : %s\n    File      : %s\n    Line      : %d\n"
                    "    Expression: %s\n",
            message ? message : "", file ? file : "", line, expression ? expression : "");
    abort();
}

int main(int argc, char **argv)
{
    bool digests = false;
    std::string_view names[std::size(pb_unicode_db_dump::kSections)];
    size_t count = 0;
    for (int i = 1; i < argc; i++) {
        std::string_view arg = argv[i];
        if (arg == "--digests") {
            digests = true;
            continue;
        }
        bool known = false;
        for (const char *section : pb_unicode_db_dump::kSections) known = known || arg == section;
        if (!known || count == std::size(names)) {
            fprintf(stderr, "usage: %s [--digests] [section...]\n", argv[0]);
            return 2;
        }
        names[count++] = arg;
    }
    if (count == 0)
        for (const char *section : pb_unicode_db_dump::kSections) names[count++] = section;

    for (size_t i = 0; i < count; i++) {
        std::string text;
        pb_unicode_db_dump::dumpSection(names[i], text);
        if (digests)
            printf("%.*s %016llx\n", static_cast<int>(names[i].size()), names[i].data(),
                   static_cast<unsigned long long>(pb_unicode_db_dump::digest(text)));
        else
            fwrite(text.data(), 1, text.size(), stdout);
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
