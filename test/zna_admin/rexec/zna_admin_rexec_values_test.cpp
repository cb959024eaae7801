/* The two values of remote execution: the options' store form with its default marker, their
   restore and identity compare; the read results' store form (lines under zero-padded index keys),
   the forgiving restore and the round trip through the legacy binary store; and the misuse that
   aborts. */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_vector.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "support/pb_test_support.h"
#include "zna_admin/rexec/zna_admin_rexec_options.h"
#include "zna_admin/rexec/zna_admin_rexec_read_result_private.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_rexec_values_test {
namespace {

using znatest::str;
using Lines = std::vector<std::string>;

/* The store as "address=value" lines, in store order. */
Lines textOf(pbStore *store)
{
    // The encoder hands back a vector of its own, so `lines` takes it over with pb::adopt and
    // gives it up on return, while the texts are copied into `out` and outlive both it and the
    // store.
    Lines out;
    auto lines = pb::adopt(pbStoreLegacyTextEncodeToStringVector(store));
    for (PB_INT i = 0; i < pbVectorLength(lines.get()); i++)
        out.push_back(pbtest::textOf(pbStringFrom(pbVectorObjAt(lines.get(), i))));
    return out;
}

// An empty list gives an empty vector and not null. The rows that set an output without lines need
// that difference, since null stands for no output at all.
pb::Ref<pbVector> vectorOf(const Lines &lines)
{
    auto vector = pb::adopt(pbVectorCreate());
    for (const std::string &line : lines) pbVectorAppendString(vector.ptr(), str(line).get());
    return vector;
}

// A null vector reads as no lines, so a caller that must tell a missing vector from an empty one
// has to look at the pointer itself, as describe() does.
Lines linesOf(pbVector *vector)
{
    Lines out;
    if (!vector) return out;
    for (PB_INT i = 0; i < pbVectorLength(vector); i++) out.push_back(pbtest::textOf(pbStringFrom(pbVectorObjAt(vector, i))));
    return out;
}

/* "lines|exit" of a read result: the lines joined by ",", the exit value or "-". */
std::string describe(znaAdminRexecReadResult *result)
{
    std::string out;
    auto output = pb::adopt(znaAdminRexecReadResultOutput(result));
    for (const std::string &line : linesOf(output.get())) out += (out.empty() ? "" : ",") + line;
    // With the null output written as "none", a missing output without exit value reads "none|-"
    // and an empty vector reads "|-"; the joined lines alone would be the same empty text for
    // both.
    if (!output) out = "none";
    out += "|";
    // The flag has to be asked first: a result without an exit value still reads 0 from the
    // getter, which could not be told from a process that ended with 0.
    out += znaAdminRexecReadResultHasExitValue(result) ? std::to_string(znaAdminRexecReadResultExitValue(result)) : "-";
    return out;
}

// Every test of the options starts from this state: the command set, the timeout at 2000 with its
// default marker on, and no parameters.
pb::Ref<znaAdminRexecOptions> optionsOf(const char *command)
{
    return pb::adopt(znaAdminRexecOptionsCreate(str(command).get()));
}

TEST(ZnaAdminRexecOptionsTest, StoreFormFollowsTheDefaultMarker)
{
    // Two rows capture this store by reference, so it has to stay declared ahead of the table and
    // live until the loop is done.
    auto parameters = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(parameters.ptr(), "fileName", -1, str("/tmp/p.deb").get());
    const struct {
        const char *name;
        // The edit gets the reference itself and not the bare object, because a setter takes the
        // address of the handle and may put another object into it.
        std::function<void(pb::Ref<znaAdminRexecOptions> &)> edit;
        // Passed on as the second argument of the store function: with PB_TRUE a timeout that is
        // still the default is written as well, with PB_FALSE it is left out.
        PB_BOOL full;
        Lines expected;
    } cases[] = {
        {"created", [](auto &) {}, PB_FALSE, {"command=systemUpdate"}},
        {"created_full", [](auto &) {}, PB_TRUE, {"command=systemUpdate", "requestTimeout=2000"}},
        // An explicit value is sent even when it equals the default.
        {"set_to_default", [](auto &o) { znaAdminRexecOptionsSetRequestTimeout(o.ptr(), 2000); }, PB_FALSE,
         {"command=systemUpdate", "requestTimeout=2000"}},
        {"set_zero", [](auto &o) { znaAdminRexecOptionsSetRequestTimeout(o.ptr(), 0); }, PB_FALSE,
         {"command=systemUpdate", "requestTimeout=0"}},
        {"back_to_default",
         [](auto &o) {
             // A value other than the default goes in first, so the row shows that returning to
             // the default drops the explicit 1000 from the store form and does not merely leave
             // an untouched marker alone.
             znaAdminRexecOptionsSetRequestTimeout(o.ptr(), 1000);
             znaAdminRexecOptionsSetRequestTimeoutDefault(o.ptr());
         },
         PB_FALSE, {"command=systemUpdate"}},
        {"parameters", [&](auto &o) { znaAdminRexecOptionsSetParameters(o.ptr(), parameters.get()); }, PB_FALSE,
         {"command=systemUpdate", "parameters.fileName=/tmp/p.deb"}},
        {"parameters_dropped",
         [&](auto &o) {
             // Deleting has to take the whole nested store away: no "parameters" address may be
             // left in the expected lines, not even an empty one.
             znaAdminRexecOptionsSetParameters(o.ptr(), parameters.get());
             znaAdminRexecOptionsDelParameters(o.ptr());
         },
         PB_FALSE, {"command=systemUpdate"}},
        {"command_replaced", [](auto &o) { znaAdminRexecOptionsSetCommand(o.ptr(), str("packageInstall").get()); },
         PB_FALSE, {"command=packageInstall"}},
    };
    for (const auto &c : cases) {
        // Fresh options for each row, so that no edit carries over and the rows can be reordered
        // or removed freely.
        auto options = optionsOf("systemUpdate");
        c.edit(options);
        // The adopted store is a temporary that lives to the end of the full expression, so the
        // bare pointer from get() stays valid while textOf() reads it.
        EXPECT_EQ(textOf(pb::adopt(znaAdminRexecOptionsStore(options.get(), c.full)).get()), c.expected) << c.name;
    }
}

TEST(ZnaAdminRexecOptionsTest, RestoreNeedsACommandAndKeepsTheDefaultForBadTimeouts)
{
    // Only a command that reads as a value is required, and it may be empty. A timeout that is
    // negative or no number falls back to 2000 with the marker at 1, whereas 0, 2000 and
    // 9223372036854775807 (the largest signed 64-bit number) are taken as explicit and turn the
    // marker to 0. Parameters given as a plain value count as absent.
    const struct {
        const char *name;
        Lines members;  // "key=value", "key.sub=value" for a nested store
        const char *expected;  // "command|timeout|default|parameters" or "null"
    } cases[] = {
        {"command_only", {"command=systemUpdate"}, "systemUpdate|2000|1|-"},
        {"no_command", {"requestTimeout=5"}, "null"},
        {"command_is_a_store", {"command.x=y"}, "null"},
        {"empty_command", {"command="}, "|2000|1|-"},
        {"negative", {"command=c", "requestTimeout=-5"}, "c|2000|1|-"},
        {"not_a_number", {"command=c", "requestTimeout=soon"}, "c|2000|1|-"},
        {"zero", {"command=c", "requestTimeout=0"}, "c|0|0|-"},
        {"default_value_is_explicit", {"command=c", "requestTimeout=2000"}, "c|2000|0|-"},
        {"largest", {"command=c", "requestTimeout=9223372036854775807"}, "c|9223372036854775807|0|-"},
        {"parameters", {"command=c", "parameters.a=b", "parameters.c=d"}, "c|2000|1|a=b,c=d"},
        {"parameters_as_value", {"command=c", "parameters=a"}, "c|2000|1|-"},
    };
    for (const auto &c : cases) {
        auto store = pb::adopt(pbStoreCreate());
        for (const std::string &member : c.members) {
            // A member without a dot finds npos, the largest size_t, so `dot < eq` is false and it
            // is stored as a plain value. In "parameters.a=b" the dot is at 10 and the equals sign
            // at 12, which makes substr(11, 1) the inner key "a". A dot inside the value comes
            // after the equals sign and does not nest.
            const size_t eq = member.find('='), dot = member.find('.');
            if (dot < eq) {
                // An earlier member may have started the same nested store, so it is fetched
                // before a new one is made. For "parameters.a=b" and then "parameters.c=d" the
                // second pass finds the store with "a" and adds "c"; starting anew would lose the
                // first entry.
                auto sub = pb::adopt(pbStoreStoreCstr(store.get(), member.substr(0, dot).c_str(), -1));
                if (!sub) sub = pb::adopt(pbStoreCreate());
                pbStoreSetValueCstr(sub.ptr(), member.substr(dot + 1, eq - dot - 1).c_str(), -1,
                                    str(member.substr(eq + 1)).get());
                // The nested store is set again after each edit, because the edit goes through
                // sub.ptr() and may leave `sub` with another object than the one the outer store
                // holds.
                pbStoreSetStoreCstr(store.ptr(), member.substr(0, dot).c_str(), -1, sub.get());
            } else {
                pbStoreSetValueCstr(store.ptr(), member.substr(0, eq).c_str(), -1, str(member.substr(eq + 1)).get());
            }
        }
        auto options = pb::adopt(znaAdminRexecOptionsTryRestore(store.get()));
        // The getters below must not see null, since they abort on it, so a refused restore ends
        // the row here. The opposite mismatch is caught too: a row that expects "null" but
        // restores fails the text compare, whose left side contains "|".
        if (!options) {
            EXPECT_STREQ("null", c.expected) << c.name;
            continue;
        }
        std::string parameters = "-";
        // "-" stays only when the getter gives null; a parameters store without entries would read
        // as an empty text instead, so the two cases remain apart.
        if (auto p = pb::adopt(znaAdminRexecOptionsParameters(options.get()))) {
            parameters.clear();
            for (const std::string &line : textOf(p.get())) parameters += (parameters.empty() ? "" : ",") + line;
        }
        EXPECT_EQ(pbtest::utf8(pb::adopt(znaAdminRexecOptionsCommand(options.get())).get()) + "|" +
                      std::to_string(znaAdminRexecOptionsRequestTimeout(options.get())) + "|" +
                      std::to_string(znaAdminRexecOptionsRequestTimeoutDefault(options.get())) + "|" + parameters,
                  c.expected)
            << c.name;
        // The flag and the getter have to agree: HasParameters is true in exactly the rows where
        // the getter above returned a store.
        EXPECT_EQ(znaAdminRexecOptionsHasParameters(options.get()), parameters != "-") << c.name;
    }
}

TEST(ZnaAdminRexecOptionsTest, ComparesByIdentityAndCopiesOnWrite)
{
    // Two separate objects with the same content: they must differ for pbObjEquals, which an
    // object compared with itself must pass. For pbObjCompare only a result other than 0 is asked,
    // as the test settles no order between them.
    auto a = optionsOf("systemUpdate");
    auto b = optionsOf("systemUpdate");
    EXPECT_TRUE(pbObjEquals(znaAdminRexecOptionsObj(a.get()), znaAdminRexecOptionsObj(a.get())));
    EXPECT_FALSE(pbObjEquals(znaAdminRexecOptionsObj(a.get()), znaAdminRexecOptionsObj(b.get())));
    EXPECT_NE(pbObjCompare(znaAdminRexecOptionsObj(a.get()), znaAdminRexecOptionsObj(b.get())), 0);

    // Copying the reference makes a second handle on the same object. The setter must then put a
    // new object into `shared` and leave the old one as it was, so `a` still answers 2000 with its
    // default marker on.
    auto shared = a;
    znaAdminRexecOptionsSetRequestTimeout(shared.ptr(), 7);
    EXPECT_NE(shared.get(), a.get());
    EXPECT_EQ(znaAdminRexecOptionsRequestTimeout(a.get()), 2000);
    EXPECT_TRUE(znaAdminRexecOptionsRequestTimeoutDefault(a.get()));
    EXPECT_EQ(znaAdminRexecOptionsRequestTimeout(shared.get()), 7);
}

TEST(ZnaAdminRexecReadResultTest, StoreFormPadsTheLineKeys)
{
    auto numbered = [](int n) {
        Lines lines;
        for (int i = 0; i < n; i++) lines.push_back("line " + std::to_string(i));
        return lines;
    };
    // The key width follows the number of lines: ten lines end at index 9 and need one digit,
    // while the twelve lines further down end at index 11 and need two. Padding keeps the address
    // order equal to the line order, since an unpadded "10" would sort ahead of "2".
    const struct {
        const char *name;
        Lines output;
        bool withExit;
        PB_INT exitValue;
        Lines expected;  // the store's addresses only
    } cases[] = {
        {"empty", {}, false, 0, {}},
        {"one_line", {"a"}, false, 0, {"output.0"}},
        {"exit_only", {}, true, -3, {"exitValue"}},
        {"lines_and_exit", {"a", "b"}, true, 0, {"exitValue", "output.0", "output.1"}},
        {"ten", numbered(10), false, 0, {"output.0", "output.1", "output.2", "output.3", "output.4", "output.5",
                                         "output.6", "output.7", "output.8", "output.9"}},
    };
    for (const auto &c : cases) {
        // No lines are passed as null here, which makes a result without output. The vector for
        // the other rows is a temporary that lasts until the create call has returned, as both
        // stand in one full expression.
        auto result = pb::adopt(znaAdminRexecReadResultCreateFromOutput(c.output.empty() ? nullptr : vectorOf(c.output).get()));
        if (c.withExit) znaAdminRexecReadResultSetExitValue(result.ptr(), c.exitValue);
        Lines addresses;
        // The loop runs over the strings textOf() returned by value; the store they came from is
        // released before the first pass. Cutting at the first "=" leaves the address, whatever
        // the value holds.
        for (const std::string &line : textOf(pb::adopt(znaAdminRexecReadResultStore(result.get())).get()))
            addresses.push_back(line.substr(0, line.find('=')));
        EXPECT_EQ(addresses, c.expected) << c.name;
    }

    // Twelve lines take two digits, in order; an empty vector stores no "output" at all.
    auto twelve = pb::adopt(znaAdminRexecReadResultCreateFromOutput(vectorOf(numbered(12)).get()));
    const Lines stored = textOf(pb::adopt(znaAdminRexecReadResultStore(twelve.get())).get());
    // An assertion and not an expectation, because front() and back() below need a vector that is
    // not empty.
    ASSERT_EQ(stored.size(), 12u);
    EXPECT_EQ(stored.front(), "output.00=line 0");
    EXPECT_EQ(stored.back(), "output.11=line 11");
    auto none = pb::adopt(znaAdminRexecReadResultCreateFromOutput(pb::adopt(pbVectorCreate()).get()));
    EXPECT_TRUE(textOf(pb::adopt(znaAdminRexecReadResultStore(none.get())).get()).empty());

    // The smallest 64-bit number is the edge case for the text form: it has no positive
    // counterpart, so a conversion that turned the sign first would overflow.
    auto exit = pb::adopt(znaAdminRexecReadResultCreateFromExitValue(PB_INT_MIN));
    EXPECT_EQ(textOf(pb::adopt(znaAdminRexecReadResultStore(exit.get())).get()),
              Lines{"exitValue=-9223372036854775808"});
}

TEST(ZnaAdminRexecReadResultTest, RestoreTakesWhatReadsAndForgivesTheRest)
{
    // Restoring never refuses a store: what cannot be read is left out and the rest is kept. An
    // exit value counts only when its text is a number in the signed 64-bit range, so "-1" is
    // taken, while 9223372036854775808, one above the largest, is dropped like "one" or a nested
    // store.
    const struct {
        const char *name;
        std::function<void(pbStore **)> build;
        const char *expected;
    } cases[] = {
        {"empty", [](pbStore **) {}, "none|-"},
        {"lines_and_exit",
         [](pbStore **s) {
             // The nested store is filled before it is set under "output", so the outer store gets
             // it complete. The other rows that put entries into a nested store keep the same
             // order.
             auto out = pb::adopt(pbStoreCreate());
             pbStoreSetValueCstr(out.ptr(), "0", -1, str("a").get());
             pbStoreSetValueCstr(out.ptr(), "1", -1, str("b").get());
             pbStoreSetStoreCstr(s, "output", -1, out.get());
             pbStoreSetValueIntCstr(s, "exitValue", -1, 3);
         },
         "a,b|3"},
        // The sub-store's own (address) order counts, whatever its keys say.
        {"keys_not_indices",
         [](pbStore **s) {
             // The entry under "z" is added first and still comes out last: "a" sorts ahead of it,
             // which gives "second,first".
             auto out = pb::adopt(pbStoreCreate());
             pbStoreSetValueCstr(out.ptr(), "z", -1, str("first").get());
             pbStoreSetValueCstr(out.ptr(), "a", -1, str("second").get());
             pbStoreSetStoreCstr(s, "output", -1, out.get());
         },
         "second,first|-"},
        {"nested_entry_passed_over",
         [](pbStore **s) {
             // The store under "1" yields no line and leaves no gap: the lines at "0" and "2"
             // become neighbours, hence "a,c".
             auto out = pb::adopt(pbStoreCreate());
             pbStoreSetValueCstr(out.ptr(), "0", -1, str("a").get());
             pbStoreSetStoreCstr(out.ptr(), "1", -1, pb::adopt(pbStoreCreate()).get());
             pbStoreSetValueCstr(out.ptr(), "2", -1, str("c").get());
             pbStoreSetStoreCstr(s, "output", -1, out.get());
         },
         "a,c|-"},
        {"only_nested_entries",
         [](pbStore **s) {
             // When no entry gives a line the output is absent, not an empty vector, so the row
             // reads "none" just like an empty or a missing output store.
             auto out = pb::adopt(pbStoreCreate());
             pbStoreSetStoreCstr(out.ptr(), "0", -1, pb::adopt(pbStoreCreate()).get());
             pbStoreSetStoreCstr(s, "output", -1, out.get());
         },
         "none|-"},
        {"empty_output_store", [](pbStore **s) { pbStoreSetStoreCstr(s, "output", -1, pb::adopt(pbStoreCreate()).get()); },
         "none|-"},
        {"output_as_value", [](pbStore **s) { pbStoreSetValueCstr(s, "output", -1, str("a").get()); }, "none|-"},
        {"exit_not_a_number", [](pbStore **s) { pbStoreSetValueCstr(s, "exitValue", -1, str("one").get()); }, "none|-"},
        {"exit_negative", [](pbStore **s) { pbStoreSetValueCstr(s, "exitValue", -1, str("-1").get()); }, "none|-1"},
        {"exit_as_store", [](pbStore **s) { pbStoreSetStoreCstr(s, "exitValue", -1, pb::adopt(pbStoreCreate()).get()); },
         "none|-"},
        {"exit_out_of_range", [](pbStore **s) { pbStoreSetValueCstr(s, "exitValue", -1, str("9223372036854775808").get()); },
         "none|-"},
    };
    for (const auto &c : cases) {
        auto store = pb::adopt(pbStoreCreate());
        c.build(store.ptr());
        EXPECT_EQ(describe(pb::adopt(znaAdminRexecReadResultRestore(store.get())).get()), c.expected) << c.name;
        // A payload read back gives what the restore of its store gives.
        auto payload = pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(store.get()));
        auto decoded = pb::adopt(znaAdminRexecReadResultTryDecode(payload.get()));
        // describe() calls getters on the result, so a payload that fails to decode must end the
        // test here and not hand them null.
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(describe(decoded.get()), c.expected) << c.name;
    }
}

// Copies the bytes out, so the result does not depend on the buffer's life, and two payloads can
// be compared by length and content with one EXPECT_EQ.
std::vector<uint8_t> bytesOf(pbBuffer *buffer)
{
    return std::vector<uint8_t>(pbBufferBacking(buffer), pbBufferBacking(buffer) + pbBufferLength(buffer));
}

/* The payload is the legacy binary encoding of the store form byte for byte, whichever way it is
   written, and reads back as the result; a payload with bytes after the store, or cut short, is none. */
TEST(ZnaAdminRexecReadResultTest, PayloadIsTheStoreFormsEncoding)
{
    // The lines go round in threes: an empty one, a short one ending in UTF-8 characters of two
    // and three bytes, and one of 5000 letters. lines(4) thus ends with an empty line again.
    // Lengths of zero, lengths in bytes that differ from the count of characters, and long values
    // all pass through the encoder.
    const auto lines = [](int n) {
        Lines out;
        for (int i = 0; i < n; i++)
            out.push_back(i % 3 == 0 ? "" : i % 3 == 1 ? "l" + std::to_string(i) + " \xc3\xa4\xe2\x82\xac" : std::string(5000, 'x'));
        return out;
    };
    // Ten and eleven lines lie on either side of the step from one-digit to two-digit keys, and
    // 101 lines end at index 100, the first with three digits. `emptyOutput` tells an output set
    // to an empty vector from one never set, as `output` is empty in both.
    const struct {
        const char *name;
        Lines output;
        bool emptyOutput, withExit;
    } cases[] = {
        {"one_line", {"a"}, false, false},        {"ten", lines(10), false, false},
        {"eleven", lines(11), false, false},      {"a_hundred_and_one", lines(101), false, false},
        {"lines_and_exit", lines(11), false, true}, {"exit_alone", {}, false, true},
        {"empty_output", {}, true, false},        {"nothing", {}, false, false},
    };
    for (const auto &c : cases) {
        auto result = pb::adopt(znaAdminRexecReadResultCreate());
        if (!c.output.empty() || c.emptyOutput) znaAdminRexecReadResultSetOutput(result.ptr(), vectorOf(c.output).get());
        if (c.withExit) znaAdminRexecReadResultSetExitValue(result.ptr(), -7);
        auto payload = pb::adopt(znaAdminRexecReadResultEncode(result.get()));
        // The reference bytes take the long way, through the store form and the general encoder;
        // the direct encoder must match them exactly, key padding included.
        auto stored = pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(pb::adopt(znaAdminRexecReadResultStore(result.get())).get()));
        EXPECT_EQ(bytesOf(payload.get()), bytesOf(stored.get())) << c.name;
        // The streaming function is given only a source of lines, so there is nothing to compare
        // for a result that carries an exit value.
        if (!c.withExit) {
            // The server's way: lines taken one by one from the function, none giving no payload.
            auto taken = vectorOf(c.output);
            PB_INT next = 0;
            // A lambda without captures can be passed as a plain function pointer, so what it
            // needs travels through the context pointer. `next` lives outside the struct and moves
            // with each call: for one line the first call returns it and steps to 1, and the
            // second finds 1 equal to the length and returns null, which ends the output.
            struct Source {
                pbVector *lines;
                PB_INT *next;
            } source{taken.get(), &next};
            auto streamed = pb::adopt(znaAdmin___RexecReadResultEncodeOutputFrom(
                [](void *context) -> pbString * {
                    auto *from = (Source *)context;
                    return *from->next < pbVectorLength(from->lines) ? pbStringFrom(pbVectorObjAt(from->lines, (*from->next)++))
                                                                     : nullptr;
                },
                &source));
            // Here the two encoders part: without any line the streaming one returns null,
            // although encoding the same result directly gives a payload equal to that of its
            // store.
            if (c.output.empty())
                EXPECT_FALSE(streamed) << c.name;
            else
                EXPECT_EQ(bytesOf(streamed.get()), bytesOf(stored.get())) << c.name;
        }
        auto back = pb::adopt(znaAdminRexecReadResultTryDecode(payload.get()));
        ASSERT_TRUE(back) << c.name;
        auto restored = pb::adopt(znaAdminRexecReadResultRestore(
            pb::adopt(pbStoreLegacyBinaryTryDecodeFromBuffer(stored.get())).get()));
        EXPECT_EQ(describe(back.get()), describe(restored.get())) << c.name;

        // Both start as copies of the valid payload, so each differs from it by a single byte at
        // the end. pop_back() needs at least one byte, which means that even the result with
        // nothing in it must encode to something.
        std::vector<uint8_t> longer = bytesOf(payload.get()), shorter = longer;
        longer.push_back(0x00);
        shorter.pop_back();
        for (const auto &bytes : {longer, shorter}) {
            auto odd = pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)bytes.size()));
            EXPECT_FALSE(pb::adopt(znaAdminRexecReadResultTryDecode(odd.get()))) << c.name << " " << bytes.size();
        }
    }
}

TEST(ZnaAdminRexecReadResultTest, SurvivesTheLegacyBinaryStore)
{
    Lines many;
    for (int i = 0; i < 101; i++) many.push_back("l" + std::to_string(i) + (i % 7 ? "" : " \xc3\xa4 = x"));
    for (const bool withExit : {false, true}) {
        auto result = pb::adopt(znaAdminRexecReadResultCreateFromOutput(vectorOf(many).get()));
        if (withExit) znaAdminRexecReadResultSetExitValue(result.ptr(), -42);
        auto bytes = pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(pb::adopt(znaAdminRexecReadResultStore(result.get())).get()));
        auto decoded = pb::adopt(pbStoreLegacyBinaryTryDecodeFromBuffer(bytes.get()));
        ASSERT_TRUE(decoded);
        // The result is compared with itself after the trip, so the expected text comes from
        // `result` and covers all 101 lines, with and without the exit value.
        EXPECT_EQ(describe(pb::adopt(znaAdminRexecReadResultRestore(decoded.get())).get()), describe(result.get()));
    }
}

TEST(ZnaAdminRexecReadResultTest, EditsCopyOnWrite)
{
    auto a = pb::adopt(znaAdminRexecReadResultCreateFromExitValue(5));
    // Both references share one object until the first edit through `b`, which must leave `a` with
    // its exit value of 5 and without output.
    auto b = a;
    znaAdminRexecReadResultDelExitValue(b.ptr());
    znaAdminRexecReadResultSetOutput(b.ptr(), vectorOf({"x"}).get());
    EXPECT_EQ(describe(a.get()), "none|5");
    EXPECT_EQ(describe(b.get()), "x|-");
    // Reading an exit value that was deleted gives 0 and does not abort, so callers have to ask
    // HasExitValue to know whether one is set.
    EXPECT_EQ(znaAdminRexecReadResultExitValue(b.get()), 0);
    EXPECT_TRUE(znaAdminRexecReadResultHasOutput(b.get()));
    znaAdminRexecReadResultDelOutput(b.ptr());
    EXPECT_FALSE(znaAdminRexecReadResultHasOutput(b.get()));
}

// One misuse with the source path and the checked expression its abort report must name. The call
// is a std::function, so that rows may capture the objects they misuse.
struct DeathCase {
    const char *file;
    const char *expression;
    std::function<void()> call;
};

TEST(ZnaAdminRexecValuesDeathTest, MisuseAborts)
{
    // EXPECT_DEATH runs its statement in a child process, so an aborting row cannot alter these
    // two objects, and all rows can share them.
    auto options = optionsOf("c");
    auto result = pb::adopt(znaAdminRexecReadResultCreate());
    const char *opt = "source/zna_admin/rexec/zna_admin_rexec_options";
    const char *res = "source/zna_admin/rexec/zna_admin_rexec_read_result";
    // A negative timeout aborts when set in code, although the restore quietly replaces one found
    // in a store: wrong arguments are misuse, odd stored data is not.
    const DeathCase cases[] = {
        {opt, "command", [] { znaAdminRexecOptionsCreate(nullptr); }},
        {opt, "command", [&] { znaAdminRexecOptionsSetCommand(options.ptr(), nullptr); }},
        {opt, "parameters", [&] { znaAdminRexecOptionsSetParameters(options.ptr(), nullptr); }},
        {opt, "requestTimeout >= 0", [&] { znaAdminRexecOptionsSetRequestTimeout(options.ptr(), -1); }},
        {opt, "options", [] { znaAdminRexecOptionsRequestTimeout(nullptr); }},
        {opt, "store", [] { znaAdminRexecOptionsTryRestore(nullptr); }},
        {res, "output", [&] { znaAdminRexecReadResultSetOutput(result.ptr(), nullptr); }},
        {res, "result", [] { znaAdminRexecReadResultStore(nullptr); }},
        {res, "store", [] { znaAdminRexecReadResultRestore(nullptr); }},
    };
    for (const DeathCase &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace
}  // namespace zna_admin_rexec_values_test
