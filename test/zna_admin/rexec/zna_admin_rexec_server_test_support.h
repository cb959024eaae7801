/* The remote execution server tests' helpers: the test function "rexecTest", whose tasks the test
   drives by tag (lines, end, what was written), and the python peer zna_admin_rexec_server_peer.py
   with several sessions of its own, whose requests go out without waiting for their answers. */
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ins/support/ins_child_test_support.h"
#include "pb/sys/pb_types.h"
#include "zna_admin/rexec/zna_admin_rexec_function_backend.h"

namespace znatest {

/* "rexecTest" while the object lives. Parameters: "tag" names the task; "lines" N queues "line 0"
   ... at once, "exit" V then ends it with V; "refuse" makes the start fail. */
class RexecTestFunction {
public:
    RexecTestFunction();
    ~RexecTestFunction();
    RexecTestFunction(const RexecTestFunction &) = delete;
    RexecTestFunction &operator=(const RexecTestFunction &) = delete;

    /* Whether a task of the tag was started. */
    static bool started(const std::string &tag);
    static void emit(const std::string &tag, const std::string &line);
    static void end(const std::string &tag, PB_INT result);
    /* The bytes each write brought, in hex. */
    static std::vector<std::string> writes(const std::string &tag);
    /* Whether anything called the task's abort. */
    static bool aborted(const std::string &tag);

private:
    pb::Ref<znaAdminRexecFunctionBackend> backend_;
};

/* Start options: the command, the parameters' members and the request time-out ("" for none). */
std::string rexecOptions(const std::string &command,
                         std::initializer_list<std::pair<std::string, std::string>> parameters,
                         const std::string &timeout = "0");

/* One request: the members of the JSON object the peer sends, but for its number. */
struct RexecRequest {
    std::string body;
};
RexecRequest rexecStart(const std::string &channel, const std::string &optionsJson);
RexecRequest rexecStop(const std::string &channel);
RexecRequest rexecRead(const std::string &channel);
RexecRequest rexecWrite(const std::string &channel, const std::string &hex);
/* Any payload, in hex. */
RexecRequest rexecRaw(const std::string &function, const std::string &hex);
/* The codec's string, in hex. */
std::string rexecStringHex(const std::string &text);

class RexecPeer {
public:
    explicit RexecPeer(PB_INT port);
    /* A session under the name with the certificate ("pinned": the client's, "": none). */
    bool open(const std::string &session, const std::string &cert = "pinned", const std::string &key = "");
    /* Sends at once; the numbers given, one after another on each session. */
    std::vector<int> send(const std::string &session, const std::vector<RexecRequest> &requests);
    /* Each answer as "ok", "ok|PATH=VALUE|...", "error", "undecodable" or "closed". */
    std::vector<std::string> wait(const std::string &session, const std::vector<int> &numbers);
    std::string ask(const std::string &session, const RexecRequest &request);
    /* The numbers answered so far, in arrival order, each answer once as it came. */
    std::vector<int> got(const std::string &session);
    void close(const std::string &session);

private:
    std::vector<std::string> command(const std::string &json);
    std::unique_ptr<instest::Child> child_;
    std::map<std::string, int> numbers_;
    int commands_ = 0;
    size_t taken_ = 0;
};

}  // namespace znatest
