/* The test data folder's full path, in a file of its own: the path differs in every clone, so the
   file naming it misses ccache in each, and is kept small. */
#include "support/pb_test_support.h"

namespace pbtest {

const char *testDataDir()
{
    return ZN_TEST_DATA_DIR;
}

}  // namespace pbtest
