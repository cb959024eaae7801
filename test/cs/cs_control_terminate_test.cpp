/* Terminate-desired flags: the handle, the trace, and setting by identifier. */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/control/cs_control_terminate.h"
#include "cs/control/cs_control_terminate_private.h"
#include "cs_test_support.h"
#include "pb/base/pb_identifier.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_anchor.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"

namespace cs_control_terminate_test {
namespace {

using trtest::matching;

// Follows one flag from creation to setting. Creation must trace the identifier and the initial
// false, the first set must trace true and fire the signalable, and a second set by identifier
// must report success without tracing or firing again.
TEST(ControlTerminateTest, TracedAndSetOnce)
{
    trtest::RecordingBackend rec(0);
    // Empties the recording, so that the lines taken further down come just from the stream, the
    // anchor and the flag made here.
    rec.take();
    auto owner = pb::adopt(trStreamCreateCstr("OWNER", -1));
    auto anchor = pb::adopt(trAnchorCreate(owner.get(), TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    auto term = pb::adopt(csControlTerminateCreate(anchor.get()));
    auto id = pb::adopt(cs___ControlTerminateIdentifier(term.get()));
    const std::string idText = cstest::text(pb::adopt(pbIdentifierString(id.get())).get());
    auto lines = rec.take();
    auto props = matching(lines, "setProperty");
    // The checks index props[0] and props[1], so a wrong count has to end the test here. The order
    // matters too: identifier first, then the desired flag.
    ASSERT_EQ(props.size(), 2u);
    EXPECT_NE(props[0].find("csControlTerminateIdentifier=\"" + idText + "\""), std::string::npos);
    EXPECT_NE(props[1].find("csControlTerminateDesired=false"), std::string::npos);
    EXPECT_EQ(matching(lines, "CS_CONTROL_TERMINATE").size(), 1u);
    EXPECT_EQ(matching(lines, "setLink").size(), 1u);

    cstest::Counter counter;
    csControlTerminateDesiredAddSignalable(term.get(), counter.signalable());
    EXPECT_FALSE(csControlTerminateDesired(term.get()));
    // By handle, then by identifier: desired once, fired once, property true.
    csControlTerminateSetDesired(term.get());
    // The result tells whether the identifier was found, not whether the flag changed: it is true
    // although the flag was already set by handle.
    EXPECT_TRUE(cs___ControlTerminateDbTerminateSetDesired(id.get()));
    EXPECT_TRUE(csControlTerminateDesired(term.get()));
    EXPECT_EQ(counter.count(), 1);
    EXPECT_EQ(matching(rec.take(), "csControlTerminateDesired=true").size(), 1u);
    // Added afterwards, a signalable fires at once.
    cstest::Counter late;
    csControlTerminateDesiredAddSignalable(term.get(), late.signalable());
    EXPECT_EQ(late.count(), 1);
    csControlTerminateDesiredDelSignalable(term.get(), late.signalable());

    // An identifier never registered, and the one of a freed flag.
    auto stranger = pb::adopt(pbIdentifierCreate());
    EXPECT_FALSE(cs___ControlTerminateDbTerminateSetDesired(stranger.get()));
    auto other = pb::adopt(csControlTerminateCreate(nullptr));
    auto otherId = pb::adopt(cs___ControlTerminateIdentifier(other.get()));
    // Drops the last reference to the flag, which takes it out of the lookup by identifier.
    // otherId holds its own reference, so the identifier itself can still be looked up.
    other.reset();
    EXPECT_FALSE(cs___ControlTerminateDbTerminateSetDesired(otherId.get()));
    // The same text, another identifier object: found.
    auto sameText = pb::adopt(pbIdentifierTryCreateFromString(pb::adopt(pbIdentifierString(id.get())).get()));
    EXPECT_TRUE(cs___ControlTerminateDbTerminateSetDesired(sameText.get()));
}

TEST(ControlTerminateDeathTest, MisuseAborts)
{
    const std::string file = "source/cs/control/cs_control_terminate";
    auto term = pb::adopt(csControlTerminateCreate(nullptr));
    struct Case {
        std::string expression;
        std::function<void()> call;
    } cases[] = {
        {"term", [] { csControlTerminateDesired(nullptr); }},
        {"term", [] { csControlTerminateSetDesired(nullptr); }},
        {"anchor", [&] { csControlTerminateTraceCompleteAnchor(term.get(), nullptr); }},
        {"signalable", [&] { csControlTerminateDesiredAddSignalable(term.get(), nullptr); }},
        {"identifier", [] { cs___ControlTerminateDbTerminateSetDesired(nullptr); }},
    };
    // EXPECT_DEATH runs the call in a child process, so term is unchanged for the next case. The
    // report must name the source file and the failed expression, which is why each case carries
    // its expression.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(file, c.expression)) << c.expression;
}

}  // namespace
}  // namespace cs_control_terminate_test
