/* Helpers of the temporary address tests: waiting for an object's state through its update
   signal, and standard error collected while a test runs. */
#pragma once

#include <string>

#include "pb/runtime/pb_ref.h"
#include "zna_admin/temporary/zna_admin_temporary_in_address.h"

namespace znatest {

/* Follows the object's changes (registering again after each, as its users do) until its end
   flag is set; false when it never came. */
bool waitForEnd(znaAdminTemporaryInAddress *address);
/* The same until it is up or ended; gives whether it is up. */
bool waitForUpOrEnd(znaAdminTemporaryInAddress *address);

/* Standard error (descriptor 2) goes to a file while the object lives; text() gives what came. */
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;
    std::string text();

private:
    int saved_ = -1;
    std::string path_;
};

}  // namespace znatest
