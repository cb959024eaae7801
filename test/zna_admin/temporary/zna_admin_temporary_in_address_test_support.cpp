/* The temporary address tests' helpers (zna_admin_temporary_in_address_test_support.h). */
#include "zna_admin_temporary_in_address_test_support.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "support/pb_test_support.h"
#include "zna_admin/zna_admin_test_support.h"

namespace znatest {

namespace {

bool waitUntil(znaAdminTemporaryInAddress *address, bool (*done)(znaAdminTemporaryInAddress *))
{
    const PB_INT boundMs = pbtest::waitBoundMs;
    for (PB_INT waited = 0; waited < boundMs;) {
        auto signal = pb::adopt(pbSignalCreate());
        auto signalable = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
        znaAdminTemporaryInAddressUpdateAddSignalable(address, signalable.get());
        if (done(address)) {
            znaAdminTemporaryInAddressUpdateDelSignalable(address, signalable.get());
            return true;
        }
        pbSignalWaitTimed(signal.get(), 100);
        waited += 100;
    }
    return done(address);
}

}  // namespace

bool waitForEnd(znaAdminTemporaryInAddress *address)
{
    return waitUntil(address, [](znaAdminTemporaryInAddress *a) { return (bool)znaAdminTemporaryInAddressEnd(a); });
}

bool waitForUpOrEnd(znaAdminTemporaryInAddress *address)
{
    waitUntil(address, [](znaAdminTemporaryInAddress *a) {
        return znaAdminTemporaryInAddressUp(a) || znaAdminTemporaryInAddressEnd(a);
    });
    return znaAdminTemporaryInAddressUp(address);
}

StderrCapture::StderrCapture()
{
    path_ = tempDirectory("stderr") + "/stderr";
    fflush(stderr);
    saved_ = dup(2);
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, 2);
    close(fd);
}

StderrCapture::~StderrCapture()
{
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
}

std::string StderrCapture::text()
{
    fflush(stderr);
    std::ifstream in(path_);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace znatest
