/* Helpers shared by the tracing tests (the Concurrency and Stress tests too). */
#pragma once

#include <string>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "tr/tr_system.h"

namespace trtest {

/* A new string from UTF-8 text. */
pb::Ref<pbString> str(const char *text);

/* A stream entered in the trace system directly, ended when the holder goes (or by end()). */
class SystemStream {
public:
    explicit SystemStream(const char *title = "TEST_STREAM");
    ~SystemStream() { end(); }
    SystemStream(const SystemStream &) = delete;
    SystemStream &operator=(const SystemStream &) = delete;

    PB_INT idx() const { return idx_; }
    pbIdentifier *ident() const { return ident_.get(); }
    void end();

private:
    pb::Ref<pbIdentifier> ident_;
    PB_INT idx_ = -1;
};

}  // namespace trtest
