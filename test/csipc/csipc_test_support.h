/* Helpers of the csipc tests: the python client csipc_ipc_client.py on the configured TLS server
   (one process serving many requests and notifies), the payload values it encodes, a configured
   test sort whose objects carry a status the test sets, and a module backend on the csipc module
   itself whose configuration, information and status the test controls. */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cs/status/cs_status_reporter.h"
#include "ins/support/ins_child_test_support.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_types.h"

namespace csipctest {

pb::Ref<pbString> str(const char *text);

/* A value of a request payload as the client encodes it (a JSON pair). */
std::string s(const std::string &text);
std::string b(bool value);
std::string buf(const std::string &ascii);
std::string hex(const std::string &bytes);
/* A store of "name=value" members. */
std::string store(const std::vector<std::string> &members);

struct Request {
    std::string fn;
    std::vector<std::string> values;
};

class Client {
public:
    explicit Client(PB_INT port);
    bool connected() const { return connected_; }
    /* Sends the requests at once; the lines until each is answered, notifies among them. */
    std::vector<std::string> call(const std::vector<Request> &requests);
    std::vector<std::string> ask(const Request &request) { return call({request}); }
    /* The next count notifies. */
    std::vector<std::string> notifies(int count);
    void close();

private:
    std::vector<std::string> command(const std::string &json);
    std::unique_ptr<instest::Child> child_;
    bool connected_ = false;
    int commands_ = 0;
    size_t taken_ = 0;
};

/* The store as the client prints it: "PATH=VALUE" joined by ";". */
std::string storeText(pbStore *store);
/* The 32 upper-case hexadecimal characters of an identifier numbered n. */
std::string identifier(int n);

/* The configured sort CSIPC_TEST_ITEM: an object's status is a reporter of its own, none when
   its configuration holds "noStatus"; normalising gives the configuration with "normal=true",
   "full" and "private" set, or none when it holds "none". */
const char *const kTestSort = "CSIPC_TEST_ITEM";
void registerTestSort();
/* The reporter of the configured object of that name (null when there is none). */
csStatusReporter *testObjectReporter(const char *name);
/* An "objects" store with test objects of these names, "noStatus" for the names after the first
   count. */
pb::Ref<pbStore> testObjects(const std::vector<std::string> &names, size_t withStatus);

/* The module backend on "csipc": configuration {"level": "full"|"short"} and, with private data,
   "secret"; information {"what": "csipc test"}; status the reporter's, or none while
   moduleStatusShown is false. */
extern const char *const kSecret;
void registerModuleBackend();
csStatusReporter *moduleReporter();
void setModuleStatusShown(bool shown);
/* Unregisters the sort and the module backend (before the runtime stops). */
void releaseBackends();

}  // namespace csipctest
