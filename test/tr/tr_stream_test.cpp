/* Trace streams against a recording backend: messages, the property setter families, the four
   special properties and their misuse. */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/tr_lines.h"
#include "tr/tr_property_value.h"
#include "tr/tr_property_value_private.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_stream.h"
#include "tr/tr_stream_internal.h"
#include "tr/tr_system.h"

namespace tr_stream_test {

namespace {

using namespace trlines;
using Lines = std::vector<std::string>;

pb::Ref<pbString> str(const char *text) { return pb::adopt(pbStringCreateFromCstr(text, -1)); }

const PB_CHAR kWideName[] = {'w', 'i', 'd', 'e', 0};
const PB_CHAR kWideFormat[] = {'%', 'i', '!', 0};

/* A stream, with a recording backend that has seen its start already. */
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        trs = pb::adopt(trStreamCreateCstr("STREAM", -1));
        idx = tr___StreamIndex(trs.get());
        rec.clear();
    }

    trtest::RecordingBackend rec{0};
    pb::Ref<trStream> trs;
    PB_INT idx = -1;
};

TEST_F(StreamTest, CreationFormsAndIdentity)
{
    const PB_CHAR wide[] = {'W', 'I', 'D', 'E', 0};
    pb::Ref<trStream> a = pb::adopt(trStreamCreate(str("PLAIN").get()));
    pb::Ref<trStream> b = pb::adopt(trStreamCreateWcstr(wide, -1));
    const PB_INT ia = tr___StreamIndex(a.get()), ib = tr___StreamIndex(b.get());
    EXPECT_EQ(rec.lines(), (Lines{start(ia, "PLAIN"), start(ib, "WIDE")}));
    EXPECT_EQ(pbtest::utf8(pb::adopt(trStreamTitle(b.get())).get()), "WIDE");

    pb::Ref<pbIdentifier> ida = pb::adopt(trStreamIdentifier(a.get()));
    pb::Ref<pbIdentifier> idb = pb::adopt(trStreamIdentifier(b.get()));
    EXPECT_EQ(pbStringLength(pb::adopt(pbIdentifierString(ida.get())).get()), 32);
    EXPECT_FALSE(pbIdentifierEquals(ida.get(), idb.get()));

    rec.clear();
    b.reset();
    EXPECT_EQ(rec.lines(), (Lines{end(ib)}));
}

/* Titles given as C texts: the same text twice, a cut one, non-ASCII and overlong ones, and more
   distinct texts than any table of them holds, each asked twice. */
TEST_F(StreamTest, TitlesFromCTexts)
{
    const std::string longTitle(100, 'L');
    const struct {
        const char *text;
        PB_INT length;
        std::string expected;
    } rows[] = {
        {"IN_TCP_CHANNEL", -1, "IN_TCP_CHANNEL"}, {"IN_TCP_CHANNEL", 6, "IN_TCP"},
        {"IN_TCP", -1, "IN_TCP"},                 {"IN_TCP_CHANNEL", -1, "IN_TCP_CHANNEL"},
        {"\xc3\xbc", -1, "\xc3\xbc"},             {longTitle.c_str(), -1, longTitle},
        {longTitle.c_str(), 64, longTitle.substr(0, 64)},
    };
    for (int round = 0; round < 2; round++) {
        for (const auto &row : rows) {
            auto made = pb::adopt(trStreamCreateCstr(row.text, row.length));
            EXPECT_EQ(pbtest::utf8(pb::adopt(trStreamTitle(made.get())).get()), row.expected) << row.expected;
        }
        for (int i = 0; i < 300; i++) {
            const std::string title = "T" + std::to_string(i);
            auto made = pb::adopt(trStreamCreateCstr(title.c_str(), -1));
            ASSERT_EQ(pbtest::utf8(pb::adopt(trStreamTitle(made.get())).get()), title);
        }
    }
}

TEST_F(StreamTest, MessagesInEveryForm)
{
    pb::Ref<pbBuffer> payload = pb::adopt(pbBufferCreate());
    pbBufferAppendByte(payload.ptr(), 0x41);
    trStreamSetPayloadTypeCstr(trs.get(), "PB_BUFFER", -1);
    rec.clear();

    const PB_CHAR wideText[] = {'w', 0};
    trStreamText(trs.get(), str("plain").get());
    trStreamTextCstr(trs.get(), "cstr", -1);
    trStreamTextCstr(trs.get(), "cut here", 3);
    trStreamTextWcstr(trs.get(), wideText, -1);
    trStreamTextFormat(trs.get(), str("f%i").get(), (PB_INT)1);
    trStreamTextFormatCstr(trs.get(), "fc%i", -1, (PB_INT)2);
    trStreamTextFormatWcstr(trs.get(), kWideFormat, -1, (PB_INT)3);
    trStreamMessage(trs.get(), PB_TRUE, nullptr, str("hv").get());
    trStreamMessageCstr(trs.get(), PB_FALSE, payload.get(), "with payload", -1);
    trStreamMessageWcstr(trs.get(), PB_TRUE, payload.get(), wideText, -1);
    trStreamMessageFormat(trs.get(), PB_FALSE, nullptr, str("m%i").get(), (PB_INT)4);
    trStreamMessageFormatCstr(trs.get(), PB_TRUE, nullptr, "mc%i", -1, (PB_INT)5);
    trStreamMessageFormatWcstr(trs.get(), PB_FALSE, payload.get(), kWideFormat, -1, (PB_INT)6);
    EXPECT_EQ(rec.lines(), (Lines{
                               message(idx, false, "", "plain"),
                               message(idx, false, "", "cstr"),
                               message(idx, false, "", "cut"),
                               message(idx, false, "", "w"),
                               message(idx, false, "", "f1"),
                               message(idx, false, "", "fc2"),
                               message(idx, false, "", "3!"),
                               message(idx, true, "", "hv"),
                               message(idx, false, "41", "with payload"),
                               message(idx, true, "41", "w"),
                               message(idx, false, "", "m4"),
                               message(idx, true, "", "mc5"),
                               message(idx, false, "41", "6!"),
                           }));
}

TEST_F(StreamTest, HighVolumeMessagesOnlyReachBackendsThatTakeThem)
{
    trtest::RecordingBackend quiet(TR_BACKEND_FLAG_IGNORE_HIGH_VOLUME_MESSAGES);
    quiet.clear();
    rec.clear();
    trStreamMessageCstr(trs.get(), PB_TRUE, nullptr, "hv", -1);
    trStreamTextCstr(trs.get(), "normal", -1);
    EXPECT_EQ(rec.lines(), (Lines{message(idx, true, "", "hv"), message(idx, false, "", "normal")}));
    EXPECT_EQ(quiet.lines(), (Lines{message(idx, false, "", "normal")}));
}

/* Every setter form: the name as pbString, UTF-8 or wide text, by every value kind. Each row sets a
   property of its own name, so the trace system drops none as unchanged. */
TEST_F(StreamTest, PropertySetterTable)
{
    pb::Ref<pbBuffer> buffer = pb::adopt(pbBufferCreate());
    pbBufferAppendByte(buffer.ptr(), 0x0A);
    pb::Ref<pbStore> store = pb::adopt(pbStoreCreate());
    pb::Ref<trPropertyValue> pv = pb::adopt(trPropertyValueCreateInt(9));
    trStream *t = trs.get();
    const PB_INT i = idx;
    struct Row {
        std::function<void()> set;
        std::string line;
    } rows[] = {
        {[&] { trStreamSetProperty(t, str("p1").get(), pv.get()); }, setProp(i, "p1", vInt(9))},
        {[&] { trStreamSetPropertyBool(t, str("p2").get(), 5); }, setProp(i, "p2", vBool(true))},
        {[&] { trStreamSetPropertyInt(t, str("p3").get(), -7); }, setProp(i, "p3", vInt(-7))},
        {[&] { trStreamSetPropertyString(t, str("p4").get(), str("s").get()); }, setProp(i, "p4", vString("s"))},
        {[&] { trStreamSetPropertyStringFormat(t, str("p5").get(), str("<%i>").get(), (PB_INT)5); },
         setProp(i, "p5", vString("<5>"))},
        {[&] { trStreamSetPropertyStringFormatCstr(t, str("p6").get(), "<%i>", -1, (PB_INT)6); },
         setProp(i, "p6", vString("<6>"))},
        {[&] { trStreamSetPropertyStringFormatWcstr(t, str("p7").get(), kWideFormat, -1, (PB_INT)7); },
         setProp(i, "p7", vString("7!"))},
        {[&] { trStreamSetPropertyBuffer(t, str("p8").get(), buffer.get()); }, setProp(i, "p8", vBuffer("0A"))},
        {[&] { trStreamSetPropertyStore(t, str("p9").get(), store.get()); }, setProp(i, "p9", vStore(store.get(), ""))},
        {[&] { trStreamSetPropertyCstr(t, "c1", -1, pv.get()); }, setProp(i, "c1", vInt(9))},
        {[&] { trStreamSetPropertyCstrBool(t, "c2xx", 2, PB_FALSE); }, setProp(i, "c2", vBool(false))},
        {[&] { trStreamSetPropertyCstrInt(t, "c3", -1, 3); }, setProp(i, "c3", vInt(3))},
        {[&] { trStreamSetPropertyCstrString(t, "c4", -1, str("t").get()); }, setProp(i, "c4", vString("t"))},
        {[&] { trStreamSetPropertyCstrStringFormat(t, "c5", -1, str("%i").get(), (PB_INT)5); },
         setProp(i, "c5", vString("5"))},
        {[&] { trStreamSetPropertyCstrStringFormatCstr(t, "c6", -1, "%i", -1, (PB_INT)6); },
         setProp(i, "c6", vString("6"))},
        {[&] { trStreamSetPropertyCstrStringFormatWcstr(t, "c7", -1, kWideFormat, -1, (PB_INT)7); },
         setProp(i, "c7", vString("7!"))},
        {[&] { trStreamSetPropertyCstrBuffer(t, "c8", -1, buffer.get()); }, setProp(i, "c8", vBuffer("0A"))},
        {[&] { trStreamSetPropertyCstrStore(t, "c9", -1, store.get()); }, setProp(i, "c9", vStore(store.get(), ""))},
        {[&] { trStreamSetPropertyWcstr(t, kWideName, -1, pv.get()); }, setProp(i, "wide", vInt(9))},
        {[&] { trStreamSetPropertyWcstrBool(t, kWideName, 3, PB_TRUE); }, setProp(i, "wid", vBool(true))},
        {[&] { trStreamSetPropertyWcstrInt(t, kWideName, 2, 2); }, setProp(i, "wi", vInt(2))},
        {[&] { trStreamSetPropertyWcstrString(t, kWideName, 1, str("u").get()); }, setProp(i, "w", vString("u"))},
        {[&] { trStreamSetPropertyWcstrStringFormat(t, kWideName, -1, str("%i").get(), (PB_INT)5); },
         setProp(i, "wide", vString("5"))},
        {[&] { trStreamSetPropertyWcstrStringFormatCstr(t, kWideName, 3, "%i", -1, (PB_INT)6); },
         setProp(i, "wid", vString("6"))},
        {[&] { trStreamSetPropertyWcstrStringFormatWcstr(t, kWideName, 2, kWideFormat, -1, (PB_INT)7); },
         setProp(i, "wi", vString("7!"))},
        {[&] { trStreamSetPropertyWcstrBuffer(t, kWideName, 1, buffer.get()); }, setProp(i, "w", vBuffer("0A"))},
        {[&] { trStreamSetPropertyWcstrStore(t, kWideName, -1, store.get()); }, setProp(i, "wide", vStore(store.get(), ""))},
    };
    for (const Row &row : rows) {
        row.set();
        EXPECT_EQ(rec.lines(), (Lines{row.line})) << row.line;
        rec.clear();
    }
}

TEST_F(StreamTest, OrdinaryPropertiesAreForwardedAndDeletedOnce)
{
    trStreamSetPropertyCstrInt(trs.get(), "count", -1, 1);
    trStreamSetPropertyCstrInt(trs.get(), "count", -1, 1);
    trStreamSetPropertyCstrInt(trs.get(), "count", -1, 2);
    trStreamDelPropertyCstr(trs.get(), "count", -1);
    trStreamDelPropertyCstr(trs.get(), "count", -1);
    trStreamDelProperty(trs.get(), str("neverSet").get());
    const PB_CHAR wideCount[] = {'c', 'o', 'u', 'n', 't', 0};
    trStreamSetPropertyCstrInt(trs.get(), "count", -1, 3);
    trStreamDelPropertyWcstr(trs.get(), wideCount, -1);
    EXPECT_EQ(rec.lines(), (Lines{setProp(idx, "count", vInt(1)), setProp(idx, "count", vInt(2)),
                                  delProp(idx, "count"), setProp(idx, "count", vInt(3)), delProp(idx, "count")}));
}

/* The special properties through their typed operations and through the generic setter: what reaches
   the backend, and what the stream reads back afterwards. */
TEST_F(StreamTest, SpecialPropertyTable)
{
    trStream *t = trs.get();
    const PB_INT i = idx;
    pb::Ref<pbStore> store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "a", -1, str("x").get());
    pb::Ref<pbStore> copy = pb::adopt(pbStoreCreateFrom(store.get()));
    struct Row {
        const char *what;
        std::function<void()> steps;
        Lines lines;
    } rows[] = {
        {"notable twice, deleted, set again",
         [&] {
             trStreamSetNotable(t);
             trStreamSetNotable(t);
             EXPECT_TRUE(trStreamNotable(t));
             trStreamDelNotable(t);
             trStreamDelNotable(t);
             EXPECT_FALSE(trStreamNotable(t));
             trStreamSetPropertyCstrBool(t, "trNotable", -1, PB_TRUE);
             trStreamSetNotable(t);
             trStreamDelPropertyCstr(t, "trNotable", -1);
         },
         {setProp(i, "trNotable", vBool(true)), delProp(i, "trNotable"), setProp(i, "trNotable", vBool(true)),
          delProp(i, "trNotable")}},
        {"payload type repeated, changed, deleted twice",
         [&] {
             trStreamDelPayloadType(t);
             EXPECT_FALSE(trStreamHasPayloadType(t));
             trStreamSetPayloadTypeCstr(t, "PB_BUFFER", -1);
             trStreamSetPayloadType(t, str("PB_BUFFER").get());
             trStreamSetPropertyCstrString(t, "trPayloadType", -1, str("PB_BUFFER").get());
             trStreamSetPropertyCstrString(t, "trPayloadType", -1, str("OTHER_TYPE").get());
             EXPECT_EQ(pbtest::utf8(pb::adopt(trStreamPayloadType(t)).get()), "OTHER_TYPE");
             trStreamDelPayloadType(t);
             trStreamDelPayloadType(t);
             EXPECT_FALSE(trStreamPayloadType(t));
         },
         {setProp(i, "trPayloadType", vString("PB_BUFFER")), setProp(i, "trPayloadType", vString("OTHER_TYPE")),
          delProp(i, "trPayloadType")}},
        {"flag by value and by name",
         [&] {
             EXPECT_EQ(trStreamFlag(t), -1);
             trStreamSetFlag(t, TR_STREAM_FLAG_RED);
             trStreamSetFlag(t, TR_STREAM_FLAG_RED);
             trStreamSetPropertyCstrString(t, "trStreamFlag", -1, str("TR_STREAM_FLAG_BLUE").get());
             EXPECT_EQ(trStreamFlag(t), 6);
             trStreamSetPropertyCstrString(t, "trStreamFlag", -1, str("6").get());
             trStreamSetFlag(t, TR_STREAM_FLAG_BLUE);
             EXPECT_TRUE(trStreamHasFlag(t));
             trStreamDelFlag(t);
             trStreamDelFlag(t);
             EXPECT_FALSE(trStreamHasFlag(t));
         },
         {setProp(i, "trStreamFlag", vString("TR_STREAM_FLAG_RED")),
          setProp(i, "trStreamFlag", vString("TR_STREAM_FLAG_BLUE")), delProp(i, "trStreamFlag")}},
        {"configuration: the same object, then an equal copy",
         [&] {
             trStreamSetConfiguration(t, store.get());
             trStreamSetConfiguration(t, store.get());
             // The copy is held in place of the original but goes no further, being equal.
             trStreamSetConfiguration(t, copy.get());
             pb::Ref<pbStore> held = pb::adopt(trStreamConfiguration(t));
             EXPECT_EQ(held.get(), copy.get());
             trStreamDelConfiguration(t);
             trStreamDelConfiguration(t);
             EXPECT_FALSE(trStreamHasConfiguration(t));
         },
         {setProp(i, "trConfiguration", vStore(store.get(), "a=x")), delProp(i, "trConfiguration")}},
    };
    for (const Row &row : rows) {
        row.steps();
        EXPECT_EQ(rec.lines(), row.lines) << row.what;
        rec.clear();
    }
}

TEST_F(StreamTest, TextsWithoutBackendAreDropped)
{
    // With no backend at all, a text is dropped; a backend registered later does not see it.
    rec.release();
    EXPECT_FALSE(trSystemAcceptsMessages());
    trStreamTextCstr(trs.get(), "lost", -1);
    trStreamMessageCstr(trs.get(), PB_TRUE, nullptr, "lost too", -1);
    trtest::RecordingBackend late(0);
    late.clear();
    trStreamTextCstr(trs.get(), "seen", -1);
    EXPECT_EQ(late.lines(), (Lines{message(idx, false, "", "seen")}));
}

TEST_F(StreamTest, ConfigurationIsEncodedWhenABackendFirstWritesItOut)
{
    pb::Ref<pbStore> store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "a", -1, str("x").get());
    pb::Ref<pbStore> copy = pb::adopt(pbStoreCreateFrom(store.get()));
    rec.release();
    const PB_INT before = tr___PropertyValueDbgEncodings();
    trStreamSetConfiguration(trs.get(), store.get());
    EXPECT_EQ(tr___PropertyValueDbgEncodings(), before) << "encoded with no backend to write it";
    trtest::RecordingBackend late(0);
    EXPECT_EQ(tr___PropertyValueDbgEncodings(), before + 1) << "the replay writes it out";
    trStreamSetConfiguration(trs.get(), copy.get());
    trStreamSetConfiguration(trs.get(), store.get());
    EXPECT_EQ(tr___PropertyValueDbgEncodings(), before + 1) << "an equal configuration encoded again";
    EXPECT_EQ(trtest::matching(late.lines(), "trConfiguration").size(), 1u);
}

// A string, bool or int property (each new connection names its addresses, every look-up says
// whether it failed) is not encoded while no backend writes it out; a later backend still gets it.
TEST_F(StreamTest, ScalarPropertiesAreEncodedWhenABackendFirstWritesThemOut)
{
    rec.release();
    const PB_INT before = tr___PropertyValueDbgEncodings();
    trStreamSetPropertyCstrString(trs.get(), "peerAddress", -1, str("192.0.2.1:5060").get());
    trStreamSetPropertyCstrBool(trs.get(), "lookupFailed", -1, PB_TRUE);
    trStreamSetPropertyCstrBool(trs.get(), "lookupDone", -1, PB_FALSE);
    trStreamSetPropertyCstrInt(trs.get(), "retryCount", -1, 12345);
    EXPECT_EQ(tr___PropertyValueDbgEncodings(), before) << "encoded with no backend to write it";
    trtest::RecordingBackend late(0);
    const char *const expected[] = {"192.0.2.1:5060", "lookupFailed=true", "lookupDone=false", "12345"};
    for (const char *text : expected)
        EXPECT_EQ(trtest::matching(late.lines(), text).size(), 1u) << text << " in the replay";
}

TEST(StreamFlagTest, NamesAndValues)
{
    struct Case {
        const char *text;
        PB_INT flag;
    } cases[] = {
        {"TR_STREAM_FLAG_RED", 2}, {"2", 2}, {"RED", -1},  {" TR_STREAM_FLAG_BLACK ", 7},
        {"TR_STREAM_FLAG_GREEN", 0}, {"8", -1}, {"-1", -1}, {"", -1},
    };
    for (const Case &c : cases) EXPECT_EQ(trStreamFlagFromString(str(c.text).get()), c.flag) << c.text;
    for (PB_INT flag = 0; flag <= 7; flag++)
        EXPECT_EQ(trStreamFlagFromString(pb::adopt(trStreamFlagToString(flag)).get()), flag);
    EXPECT_EQ(pbtest::utf8(pb::adopt(trStreamFlagToString(TR_STREAM_FLAG_PURPLE)).get()), "TR_STREAM_FLAG_PURPLE");
}

TEST(StreamDeathTest, MisuseAborts)
{
    // No backend or thread of the trace system at work in this program: a fork of it serves them.
    struct Case {
        std::function<void()> call;
        std::string message, expression;
        std::string file = "source/tr/tr_stream";
    } cases[] = {
        {[] { trStreamCreate(nullptr); }, "", "title"},
        {[] { trStreamText(nullptr, str("x").get()); }, "", "trs"},
        {[] { trStreamSetFlag(pb::adopt(trStreamCreateCstr("S", -1)).get(), 8); }, "", "TR_STREAM_FLAG_OK(flag)"},
        {[] { trStreamFlagToString(8); }, "", "TR_STREAM_FLAG_OK( flag )", "source/tr/tr_stream_flag"},
        {[] { trStreamSetPayloadTypeCstr(pb::adopt(trStreamCreateCstr("S", -1)).get(), "no name", -1); }, "",
         "pbNameOk( payloadType, PB_TRUE )"},
        {[] { trStreamSetConfiguration(pb::adopt(trStreamCreateCstr("S", -1)).get(), nullptr); }, "",
         "configuration"},
        {[] { trStreamSetProperty(pb::adopt(trStreamCreateCstr("S", -1)).get(), nullptr, nullptr); }, "", "prop"},
        {[] { trStreamSetProperty(pb::adopt(trStreamCreateCstr("S", -1)).get(), str("p").get(), nullptr); }, "",
         "value"},
        {[] { trStreamSetPropertyCstrBool(pb::adopt(trStreamCreateCstr("S", -1)).get(), "trNotable", -1, 0); },
         "trNotable property value malformed", "trPropertyValueBool(value)"},
        {[] { trStreamSetPropertyCstrInt(pb::adopt(trStreamCreateCstr("S", -1)).get(), "trNotable", -1, 1); },
         "trNotable property must have bool value", "trPropertyValueHasBool(value)"},
        {[] { trStreamSetPropertyCstrInt(pb::adopt(trStreamCreateCstr("S", -1)).get(), "trPayloadType", -1, 1); },
         "trPayloadType property must have string value", "trPropertyValueHasString(value)"},
        {[] {
             trStreamSetPropertyCstrString(pb::adopt(trStreamCreateCstr("S", -1)).get(), "trPayloadType", -1,
                                           str("a b").get());
         },
         "trPayloadType property malformed", "pbNameOk(payloadType.get(), PB_TRUE)"},
        {[] { trStreamSetPropertyCstrBool(pb::adopt(trStreamCreateCstr("S", -1)).get(), "trStreamFlag", -1, 1); },
         "trStreamFlag property must have string value", "trPropertyValueHasString(value)"},
        {[] {
             trStreamSetPropertyCstrString(pb::adopt(trStreamCreateCstr("S", -1)).get(), "trStreamFlag", -1,
                                           str("RED").get());
         },
         "trStreamFlag property value malformed", "TR_STREAM_FLAG_OK(flag)"},
        {[] { trStreamSetPropertyCstrInt(pb::adopt(trStreamCreateCstr("S", -1)).get(), "trConfiguration", -1, 1); },
         "trConfiguration property must have store value", "trPropertyValueHasStore(value)"},
        {[] {
             trtest::RecordingBackend rec(0);
             pb::Ref<trStream> trs = pb::adopt(trStreamCreateCstr("S", -1));
             pb::Ref<pbBuffer> payload = pb::adopt(pbBufferCreate());
             trStreamMessageCstr(trs.get(), PB_FALSE, payload.get(), "x", -1);
         },
         "", "trs->propPayloadType"},
    };
    for (const Case &c : cases) {
        std::string pattern = pbtest::abortReport(c.file, c.expression);
        if (!c.message.empty()) pattern = pbtest::abortMessage(c.message) + ".*" + pattern;
        EXPECT_DEATH(c.call(), pattern) << c.expression;
    }
}

TEST(StreamWithoutBackendTest, PayloadWithoutTypeIsDropped)
{
    ASSERT_FALSE(trSystemAcceptsMessages());
    pb::Ref<trStream> trs = pb::adopt(trStreamCreateCstr("S", -1));
    pb::Ref<pbBuffer> payload = pb::adopt(pbBufferCreate());
    trStreamMessageCstr(trs.get(), PB_FALSE, payload.get(), "x", -1);
}

/* Nothing is converted while no backend listens: a text that would fault if read is never read. */
TEST(StreamWithoutBackendTest, TextsAreNotConverted)
{
    ASSERT_FALSE(trSystemAcceptsMessages());
    pb::Ref<trStream> trs = pb::adopt(trStreamCreateCstr("S", -1));
    const char *unreadable = nullptr;
    const PB_CHAR *unreadableWide = nullptr;
    trStreamTextCstr(trs.get(), unreadable, 64);
    trStreamTextWcstr(trs.get(), unreadableWide, 64);
    trStreamMessageCstr(trs.get(), PB_TRUE, nullptr, unreadable, 64);
    trStreamMessageWcstr(trs.get(), PB_FALSE, nullptr, unreadableWide, 64);
}

/* A formatted text is skipped while no backend listens, unless its format releases an argument
   ("~"): that argument is still released, in every form, and a plain one is left alone. */
TEST(StreamWithoutBackendTest, FormatsReleaseTheirArgumentsUnformatted)
{
    ASSERT_FALSE(trSystemAcceptsMessages());
    pb::Ref<trStream> trs = pb::adopt(trStreamCreateCstr("S", -1));
    trStream *s = trs.get();
    const PB_CHAR wideReleasing[] = {'%', '~', 's', 0};
    const PB_CHAR widePlain[] = {'%', 's', 0};
    auto releasing = str("%~s"), plain = str("%s");
    const struct Row {
        const char *what;
        bool releases;
        std::function<void(pbString *)> call;
    } rows[] = {
        {"text", true, [&](pbString *a) { trStreamTextFormat(s, releasing.get(), a); }},
        {"text cstr", true, [&](pbString *a) { trStreamTextFormatCstr(s, "%~s", -1, a); }},
        {"text cstr cut", true, [&](pbString *a) { trStreamTextFormatCstr(s, "%~s and more", 3, a); }},
        {"text wcstr", true, [&](pbString *a) { trStreamTextFormatWcstr(s, wideReleasing, -1, a); }},
        {"message", true, [&](pbString *a) { trStreamMessageFormat(s, PB_TRUE, nullptr, releasing.get(), a); }},
        {"message cstr", true, [&](pbString *a) { trStreamMessageFormatCstr(s, PB_FALSE, nullptr, "%~s", -1, a); }},
        {"message wcstr", true,
         [&](pbString *a) { trStreamMessageFormatWcstr(s, PB_TRUE, nullptr, wideReleasing, 3, a); }},
        {"plain text", false, [&](pbString *a) { trStreamTextFormat(s, plain.get(), a); }},
        {"plain cstr", false, [&](pbString *a) { trStreamTextFormatCstr(s, "%s", -1, a); }},
        {"plain wcstr", false, [&](pbString *a) { trStreamMessageFormatWcstr(s, PB_FALSE, nullptr, widePlain, -1, a); }},
    };
    for (const Row &row : rows) {
        auto arg = str("argument");
        row.call(row.releases ? pbStringRetain(arg.get()) : arg.get());
        EXPECT_FALSE(pb::isShared(arg.get())) << row.what;
    }
}

}  // namespace

}  // namespace tr_stream_test
