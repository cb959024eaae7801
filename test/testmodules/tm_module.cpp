/* A test module: its hooks write "<name>:<hook>" into the journal. The start-up hook fails while
   the control "<name>:fail" is set, and leaves a file named after the module in TM_MARK_DIR when
   that is set. tmpers has a personality that succeeds for exactly the arguments "alpha" and
   "beta gamma". */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_module_define.h"
#include "pb/runtime/pb_ref.h"
#include "tm_journal.h"

namespace {

void note(const char *hook) { tmJournalAdd((std::string(ZN_MODULE_NAME) + ":" + hook).c_str()); }

PB_BOOL startup()
{
    note("startup");
    if (tmControl((std::string(ZN_MODULE_NAME) + ":fail").c_str())) return PB_FALSE;
    if (const char *dir = getenv("TM_MARK_DIR")) {
        int fd = open((std::string(dir) + "/" + ZN_MODULE_NAME).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) close(fd);
    }
    return PB_TRUE;
}

void halt() { note("halt"); }
void shutdown() { note("shutdown"); }
void shutdownWait() { note("wait"); }

bool argIs(pbVector *argv, PB_INT idx, const char *text)
{
    auto arg = pb::adopt(pbStringFrom(pbVectorObjAt(argv, idx)));
    return pbStringEqualsCstr(arg.get(), text, -1);
}

PB_BOOL personality(pbVector *argv, pbMessageSink *, pbSignal *)
{
    note("personality");
    return pbVectorLength(argv) == 2 && argIs(argv, 0, "alpha") && argIs(argv, 1, "beta gamma");
}

constexpr bool hasPersonality = pb::detail::cstrEqual(ZN_MODULE_NAME, "tmpers");

}  // namespace

#define TM_DEFINE(mod, ...) PB_MODULE_DEFINE(mod, __VA_ARGS__)
TM_DEFINE(TM_IDENT, .description = "Test Module", .version = "1.0", .extensions = TM_EXTS, .startup = startup,
          .halt = halt, .shutdown = shutdown, .shutdownWait = shutdownWait,
          .personality = hasPersonality ? personality : nullptr);
