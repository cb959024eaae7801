/* The remote execution server tests' helpers (zna_admin_rexec_server_test_support.h). */
#include "zna_admin/rexec/zna_admin_rexec_server_test_support.h"

#include <stdlib.h>

#include <deque>
#include <map>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "pb/base/pb_alert.h"
#include "pb/base/pb_boxed_unique.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"
#include "support/pb_test_support.h"
#include "zna_admin/rexec/zna_admin_rexec_function_peer.h"
#include "zna_admin/rexec/zna_admin_rexec_server_channel_private.h"
#include "zna_admin/zna_admin_ipc_test_support.h"
#include "zna_admin/zna_admin_test_support.h"

namespace znatest {

namespace {

// Backs the function "rexecTest" with tasks held in memory and drives a python peer that sends
// requests to the server under test. createTaskPeer builds a Task from the start parameters and
// files it in two maps, so that the test finds it by tag and the peer callbacks find the same
// object by handle. tasksMutex covers only the maps and is released before a task's own mutex is
// taken. On the client side, RexecPeer writes one JSON command per line to its child and cuts the
// matching answer out of the child's growing output; the request builders supply the JSON that
// goes into those commands.
struct Task {
    std::mutex mutex;
    std::deque<std::string> lines;
    std::vector<std::string> writes;
    bool aborted = false;
    PB_INT result = 0;
    pb::Ref<pbSignal> endSignal = pb::adopt(pbSignalCreate());
    // Signals that lines are waiting. emit sets it after releasing the mutex, so a reader may be
    // woken to an empty queue, which taskOutput answers with null.
    pb::Ref<pbAlert> outputAlert = pb::adopt(pbAlertCreate());
    // The callbacks receive only this object, and its address is the key in tasksByHandle. The
    // task keeps a reference, so the address cannot be reused while the task is in the table.
    pb::Ref<pbBoxedUnique> handle = pb::adopt(pbBoxedUniqueCreate());
};

std::mutex tasksMutex;
// A second task with the same tag replaces the first here, while the first stays reachable by its
// handle.
std::map<std::string, std::shared_ptr<Task>> tasksByTag;
std::map<pbObj *, std::shared_ptr<Task>> tasksByHandle;

/* Every handle is in the table while a channel may call its peer (the destructor waits for
   them). */
std::shared_ptr<Task> taskOf(pbObj *handle)
{
    std::lock_guard<std::mutex> guard(tasksMutex);
    auto it = tasksByHandle.find(handle);
    EXPECT_TRUE(it != tasksByHandle.end());
    // An unknown handle fails the test but still yields a fresh Task, so the callbacks can
    // dereference the result without a check.
    return it == tasksByHandle.end() ? std::make_shared<Task>() : it->second;
}

std::shared_ptr<Task> taskOf(const std::string &tag)
{
    std::lock_guard<std::mutex> guard(tasksMutex);
    auto it = tasksByTag.find(tag);
    // Null means that no task has the tag; started relies on this, and the other callers test for
    // it.
    return it == tasksByTag.end() ? nullptr : it->second;
}

void taskAnchor(pbObj *, trAnchor *) {}
PB_BOOL taskEnd(pbObj *handle) { return pbSignalAsserted(taskOf(handle)->endSignal.get()); }
PB_INT taskEndResult(pbObj *handle)
{
    auto task = taskOf(handle);
    std::lock_guard<std::mutex> guard(task->mutex);
    return task->result;
}
void taskEndAdd(pbObj *handle, pbSignalable *sigb) { pbSignalAddSignalable(taskOf(handle)->endSignal.get(), sigb); }
void taskEndDel(pbObj *handle, pbSignalable *sigb) { pbSignalDelSignalable(taskOf(handle)->endSignal.get(), sigb); }
// Takes the oldest line, or returns null when none is queued.
pbString *taskOutput(pbObj *handle)
{
    auto task = taskOf(handle);
    std::lock_guard<std::mutex> guard(task->mutex);
    if (task->lines.empty()) return nullptr;
    auto line = str(task->lines.front());
    task->lines.pop_front();
    // Unset under the same mutex as the removal and only with the last line gone, so lines still
    // queued keep the alert set.
    if (task->lines.empty()) pbAlertUnset(task->outputAlert.get());
    return line.release();
}
void taskOutputAdd(pbObj *handle, pbAlertable *alb) { pbAlertAddAlertable(taskOf(handle)->outputAlert.get(), alb); }
void taskOutputDel(pbObj *handle, pbAlertable *alb) { pbAlertDelAlertable(taskOf(handle)->outputAlert.get(), alb); }
// Appends one entry per call, so the boundaries between writes stay visible to the test: the bytes
// 0x0a 0xff become "0aff".
PB_BOOL taskWrite(pbObj *handle, pbBuffer *data)
{
    auto task = taskOf(handle);
    std::string hex;
    for (PB_INT i = 0; i < pbBufferLength(data); i++) {
        char b[3];
        snprintf(b, sizeof b, "%02x", (unsigned)pbBufferReadByte(data, i));
        hex += b;
    }
    std::lock_guard<std::mutex> guard(task->mutex);
    task->writes.push_back(hex);
    return PB_TRUE;
}
// Only records the call. The task does not end by it; a test that wants that must call end itself.
void taskAbort(pbObj *handle)
{
    auto task = taskOf(handle);
    std::lock_guard<std::mutex> guard(task->mutex);
    task->aborted = true;
}

std::string textAt(pbStore *store, const char *key)
{
    auto value = pb::adopt(pbStoreValueCstr(store, key, -1));
    return value ? pbtest::utf8(value.get()) : std::string();
}

znaAdminRexecFunctionPeer *createTaskPeer(pbObj *, pbStore *parameters)
{
    // Only the key's presence counts, not its value. Nothing has been registered yet, so started
    // stays false for a refused task.
    if (pbStoreHasValueCstr(parameters, "refuse", -1)) return nullptr;
    auto task = std::make_shared<Task>();
    const std::string tag = textAt(parameters, "tag");
    PB_INT count = 0, result = 0;
    pbStoreValueIntCstr(parameters, &count, "lines", -1);
    for (PB_INT i = 0; i < count; i++) task->lines.push_back("line " + std::to_string(i));
    if (count > 0) pbAlertSet(task->outputAlert.get());
    const bool ends = pbStoreValueIntCstr(parameters, &result, "exit", -1);
    task->result = result;
    if (ends) pbSignalAssert(task->endSignal.get());
    pbObj *handle = pbBoxedUniqueObj(task->handle.get());
    {
        // The task is filled in before it enters the maps, so no other thread can see it half
        // built and the code above needs no task lock. It must be in the maps before the peer
        // exists, because the callbacks look it up by handle.
        std::lock_guard<std::mutex> guard(tasksMutex);
        tasksByTag[tag] = task;
        tasksByHandle[handle] = task;
    }
    return znaAdminRexecFunctionPeerCreate(handle, taskAnchor, taskEnd, taskEndResult, taskEndAdd, taskEndDel,
                                           taskOutput, taskOutputAdd, taskOutputDel, taskWrite, taskAbort);
}

// Yields the members without the enclosing braces, because send adds those together with the
// number. The values must already be JSON, separated by commas.
RexecRequest request(const char *function, const std::string &values)
{
    return {"\"fn\": \"" + std::string(function) + "\", \"values\": [" + values + "]"};
}

std::string channelValue(const std::string &channel) { return "{\"string\": " + jsonText(channel) + "}"; }

}  // namespace

RexecTestFunction::RexecTestFunction()
    : backend_(pb::adopt(znaAdminRexecFunctionBackendCreateCstr("rexecTest", -1, createTaskPeer, nullptr)))
{
}

RexecTestFunction::~RexecTestFunction()
{
    // The order matters: the backend goes first, then the channels are waited for, and only then
    // are the maps cleared. Clearing earlier would make a callback from a live channel fail in
    // taskOf.
    backend_.reset();
    (void)pbtest::waitFor([] { return pbSortObjects(znaAdmin___RexecServerChannelSort()) == 0; },
                          "the channels to be freed");
    // The tasks let go of the channels' signalables and alertables: their processes end.
    std::lock_guard<std::mutex> guard(tasksMutex);
    tasksByTag.clear();
    tasksByHandle.clear();
}

bool RexecTestFunction::started(const std::string &tag) { return taskOf(tag) != nullptr; }

void RexecTestFunction::emit(const std::string &tag, const std::string &line)
{
    auto task = taskOf(tag);
    // A fatal assertion leaves only this function, so the calling test carries on after the
    // failure.
    ASSERT_TRUE(task) << tag;
    {
        std::lock_guard<std::mutex> guard(task->mutex);
        task->lines.push_back(line);
    }
    pbAlertSet(task->outputAlert.get());
}

void RexecTestFunction::end(const std::string &tag, PB_INT result)
{
    auto task = taskOf(tag);
    ASSERT_TRUE(task) << tag;
    {
        std::lock_guard<std::mutex> guard(task->mutex);
        // Stored before the signal is asserted, so whoever sees the end also reads the final
        // result.
        task->result = result;
    }
    pbSignalAssert(task->endSignal.get());
}

// Returns a copy taken under the lock. An unknown tag gives an empty list, just like a task
// without writes; started tells the two apart.
std::vector<std::string> RexecTestFunction::writes(const std::string &tag)
{
    auto task = taskOf(tag);
    if (!task) return {};
    std::lock_guard<std::mutex> guard(task->mutex);
    return task->writes;
}

bool RexecTestFunction::aborted(const std::string &tag)
{
    auto task = taskOf(tag);
    if (!task) return false;
    std::lock_guard<std::mutex> guard(task->mutex);
    return task->aborted;
}

// For command "ls", one parameter a=b and time-out "0" the result is [["command", "ls"],
// ["parameters", [["a", "b"]]], ["requestTimeout", "0"]]. Without parameters, or with an empty
// time-out, that member is left out altogether.
std::string rexecOptions(const std::string &command,
                         std::initializer_list<std::pair<std::string, std::string>> parameters,
                         const std::string &timeout)
{
    std::string out = "[[\"command\", " + jsonText(command) + "]";
    if (parameters.size() > 0) {
        out += ", [\"parameters\", [";
        bool first = true;
        for (const auto &[name, value] : parameters) {
            out += std::string(first ? "" : ", ") + "[" + jsonText(name) + ", " + jsonText(value) + "]";
            first = false;
        }
        out += "]]";
    }
    if (!timeout.empty()) out += ", [\"requestTimeout\", " + jsonText(timeout) + "]";
    return out + "]";
}

RexecRequest rexecStart(const std::string &channel, const std::string &optionsJson)
{
    return request("znaAdminRexecServerStart", channelValue(channel) + ", {\"store\": " + optionsJson + "}");
}

RexecRequest rexecStop(const std::string &channel)
{
    return request("znaAdminRexecServerStop", channelValue(channel));
}

RexecRequest rexecRead(const std::string &channel)
{
    return request("znaAdminRexecServerRead", channelValue(channel));
}

RexecRequest rexecWrite(const std::string &channel, const std::string &hex)
{
    return request("znaAdminRexecServerWrite", channelValue(channel) + ", {\"buffer\": \"" + hex + "\"}");
}

RexecRequest rexecRaw(const std::string &function, const std::string &hex)
{
    return {"\"fn\": " + jsonText(function) + ", \"hex\": \"" + hex + "\""};
}

// Writes 01, the length and the bytes, so "ab" becomes "01026162"; an empty string is the single
// byte 00.
std::string rexecStringHex(const std::string &text)
{
    // Lengths below 128 and ASCII only: the tests' names.
    char b[8];
    snprintf(b, sizeof b, "01%02x", (unsigned)text.size());
    std::string hex = text.empty() ? "00" : b;
    for (unsigned char c : text) {
        snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    return hex;
}

RexecPeer::RexecPeer(PB_INT port)
{
    // Without the variable the script is looked up relative to the working directory.
    const char *root = getenv("ZN_SOURCE_DIR");
    child_ = std::make_unique<instest::Child>(
        std::vector<std::string>{"/usr/bin/python3",
                                 std::string(root ? root : ".") + "/test/zna_admin/rexec/zna_admin_rexec_server_peer.py",
                                 "127.0.0.1", std::to_string(port)},
        instest::ChildIo{.input = "", .output = "", .errorsToo = true});
}

// Sends one command and returns the lines of its answer. The peer closes each answer with a line
// ". N", where N counts the commands from 1, so every command must go through here to keep
// commands_ in step.
std::vector<std::string> RexecPeer::command(const std::string &json)
{
    child_->write(json + "\n");
    const std::string end = ". " + std::to_string(++commands_) + "\n";
    EXPECT_TRUE(child_->waitOutput(end)) << child_->output().substr(taken_);
    const std::string output = child_->output();
    // The marker counts only at the start of a line; a match inside an answer line such as "x. 3"
    // is passed over. A match right at taken_ is an empty answer.
    size_t stop = output.find(end, taken_);
    while (stop != std::string::npos && stop != taken_ && output[stop - 1] != '\n') stop = output.find(end, stop + 1);
    std::vector<std::string> out;
    if (stop == std::string::npos) {
        // Without a marker the output so far is skipped, so it cannot be taken for part of the
        // next answer.
        taken_ = output.size();
        return out;
    }
    std::istringstream block(output.substr(taken_, stop - taken_));
    taken_ = stop + end.size();
    for (std::string line; std::getline(block, line);) out.push_back(line);
    return out;
}

bool RexecPeer::open(const std::string &session, const std::string &cert, const std::string &key)
{
    const IpcCredentials &c = ipcCredentials();
    // "pinned" selects both the client's certificate and its key, and the key argument is then
    // ignored. Otherwise an empty value is sent as "-".
    const bool pinned = cert == "pinned";
    const auto out = command("{\"op\": \"open\", \"s\": " + jsonText(session) + ", \"cert\": " +
                             jsonText(pinned ? c.clientCert : cert.empty() ? "-" : cert) + ", \"key\": " +
                             jsonText(pinned ? c.clientKey : key.empty() ? "-" : key) + "}");
    return out.size() == 1 && out[0] == "O " + session + " connected";
}

std::vector<int> RexecPeer::send(const std::string &session, const std::vector<RexecRequest> &requests)
{
    std::string reqs;
    std::vector<int> numbers;
    for (const RexecRequest &r : requests) {
        // Numbers start at 0 for each session name and run on across calls: two requests and then
        // one give 0, 1 and 2.
        numbers.push_back(numbers_[session]++);
        reqs += (reqs.empty() ? "{\"n\": " : ", {\"n\": ") + std::to_string(numbers.back()) + ", " + r.body + "}";
    }
    const auto out = command("{\"op\": \"send\", \"s\": " + jsonText(session) + ", \"reqs\": [" + reqs + "]}");
    // The streamed part is evaluated only when the check fails, so at(0) is not reached on an
    // empty answer.
    EXPECT_TRUE(out.empty()) << out.at(0);
    return numbers;
}

std::vector<std::string> RexecPeer::wait(const std::string &session, const std::vector<int> &numbers)
{
    std::string list;
    for (int n : numbers) list += (list.empty() ? "" : ", ") + std::to_string(n);
    const auto out = command("{\"op\": \"wait\", \"s\": " + jsonText(session) + ", \"n\": [" + list + "]}");
    std::vector<std::string> answers;
    // Each answer is a head line of tag, number, outcome and count, followed by count value lines.
    // A head ending in "ok 2" with the lines "a=1" and "b=2" becomes "ok|a=1|b=2".
    for (size_t i = 0; i < out.size(); i++) {
        std::istringstream in(out[i]);
        std::string tag, outcome;
        int n = -1;
        size_t count = 0;
        in >> tag >> n >> outcome >> count;
        std::string answer = outcome;
        for (size_t k = 0; k < count && i + 1 < out.size(); k++) answer += "|" + out[++i];
        answers.push_back(answer);
    }
    EXPECT_EQ(answers.size(), numbers.size());
    // Pads a short list, so callers may index by request; ask depends on this for its at(0).
    answers.resize(numbers.size(), "missing");
    return answers;
}

std::string RexecPeer::ask(const std::string &session, const RexecRequest &request)
{
    return wait(session, send(session, {request})).at(0);
}

std::vector<int> RexecPeer::got(const std::string &session)
{
    const auto out = command("{\"op\": \"got\", \"s\": " + jsonText(session) + "}");
    std::vector<int> numbers;
    if (out.size() != 1) return numbers;
    // Drops the line's first character and reads the integers after it, up to the end or the first
    // word that is not a number.
    std::istringstream in(out[0].substr(1));
    for (int n; in >> n;) numbers.push_back(n);
    return numbers;
}

// The session's counter in numbers_ is kept, so a session opened again under this name continues
// the old numbering.
void RexecPeer::close(const std::string &session)
{
    command("{\"op\": \"close\", \"s\": " + jsonText(session) + "}");
}

}  // namespace znatest
