/* Helpers shared by the tracing tests, the Concurrency and Stress tests too. */
#include "tr/tr_system_private.h"
#include "tr/tr_test_support.h"

namespace trtest {

pb::Ref<pbString> str(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }

SystemStream::SystemStream(const char *title) : ident_(pb::adopt(pbIdentifierCreate()))
{
    idx_ = tr___SystemStreamStart(ident_.get(), str(title).get());
}

void SystemStream::end()
{
    if (idx_ < 0) return;
    tr___SystemStreamEnd(idx_);
    idx_ = -1;
}

}  // namespace trtest
