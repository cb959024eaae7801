/* The system resolver on Unix. Look-ups run as work items on the four threads of the process
   domain "IN_DNS", queued to one long-lived process per thread; SRV look-ups share the C
   library's resolver state functions and run one at a time under the resolver monitor, address
   and reverse look-ups run side by side. */
#include "in/imp/in_imp_dns_unix_private.h"

#include <arpa/nameser.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <vector>

#include "in/base/in_address.h"
#include "in/base/in_address_private.h"
#include "in/dns/in_dns_data_in_srv.h"
#include "in/dns/in_dns_idna.h"
#include "in/dns/in_dns_message.h"
#include "in/dns/in_dns_message_decode.h"
#include "in/dns/in_dns_resource_record.h"
#include "in/in_private.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_domain.h"
#include "pb/exec/pb_thread_priority.h"
#include "pb/sys/pb_lock.h"
#include "tr/tr_anchor.h"
#include "tr/tr_system.h"
#include "unix/base/unix_error.h"

namespace {

constexpr PB_INT kThreadCount = 4;
constexpr PB_INT kAnchorFlags = 20;
constexpr size_t kQueryBytes = 4096;
constexpr size_t kAnswerBytes = 65536;
constexpr size_t kHostBytes = 2048;
// Response codes (RFC 1035 4.1.1).
constexpr PB_INT kNoError = 0;
constexpr PB_INT kNameError = 3;

pbMonitor *resQueryMonitor;
pbProcessDomain *processDomain;

/* Exactly one imp is set. As an object of the module's sorts it holds up the module's unload
   until its look-up has ended. */
struct WorkItem {
    pbObj obj;
    WorkItem *next;
    in___DnsQueryAddressesImp *addressesImp;
    in___DnsQueryDomainNamesImp *domainNamesImp;
    in___DnsQuerySrvImp *srvImp;
};

void workItemFree(pbObj *obj)
{
    auto *item = (WorkItem *)obj;
    pb::replace(&item->addressesImp, nullptr);
    pb::replace(&item->domainNamesImp, nullptr);
    pb::replace(&item->srvImp, nullptr);
}

/* One per domain thread: a process that runs the look-ups queued to it one after another, so that
   a look-up costs no process of its own. The queued items hold up the module's unload; the
   processes end in the shutdown that follows, when no look-up is left. */
struct Lane {
    pb___Lock lock;
    WorkItem *first;  // each holding its reference
    WorkItem *last;
    PB_INT waiting;   // queued and running; read without the lock to choose a lane
    pbProcess *process;
};

Lane lanes[kThreadCount];

}  // namespace

PB_SORT_DEFINE(in, IN___IMP_DNS_WORK_ITEM, .free = workItemFree);
PB_OBJ_CREATE_DEFINE(workItemCreateObj, WorkItem, in___sort_IN___IMP_DNS_WORK_ITEM);

namespace {

/* The titles of the look-ups' streams, made once. */
enum Title { kTitleAddresses, kTitleDomainNames, kTitleSrv, kTitleCount };
pbString *titles[kTitleCount];

/* The look-up's own stream, linked from the imp's stream; null while no backend takes messages.
   It ends with the look-up, so a backend registered later would find nothing of it, and without
   one it would hold only lines that are dropped: a look-up then costs no stream, identifier,
   anchor or link. */
template <class Imp>
pb::Ref<trStream> lookupStream(Title title, Imp *imp, void (*complete)(Imp *, trAnchor *))
{
    if (!trSystemAcceptsMessages()) return {};
    auto trace = pb::adopt(trStreamCreate(titles[title]));
    complete(imp, pb::adopt(trAnchorCreate(trace.get(), kAnchorFlags)).get());
    return trace;
}

/* A line whose arguments stay the caller's: formatted only while the trace system takes lines,
   which is when trStreamText would pass it on. The stream may be null (see lookupStream). */
template <class... Args>
void textLine(trStream *trace, const char *format, Args... args)
{
    if (trace && trSystemAcceptsMessages()) trStreamTextFormatCstr(trace, format, -1, args...);
}

void notableText(trStream *trace, const char *format, pbString *adoptedText)
{
    if (!trace) {
        pbStringRelease(adoptedText);
        return;
    }
    trStreamSetNotable(trace);
    trStreamTextFormatCstr(trace, format, -1, adoptedText);
}

void notableText(trStream *trace, const char *text)
{
    if (!trace) return;
    trStreamSetNotable(trace);
    trStreamTextCstr(trace, text, -1);
}

/* The ASCII form of a valid name for the C library, without a final full stop; false (the
   reason in the trace, notable) when the ASCII form ends in one, which a last label that
   Nameprep maps to a full stop gives (U+2024 and the like), or holds U+0000, which would cut the
   C string short: either would ask for another name. */
bool asciiName(trStream *trace, pbString *name, const char *textFormat, std::string *out)
{
    auto ascii = pb::adopt(inDnsIdnaDomainNameToAscii(name));
    textLine(trace, textFormat, ascii.get());
    const PB_CHAR *chars = pbStringBacking(ascii.get());
    const PB_INT length = pbStringLength(ascii.get());
    std::string text;
    for (PB_INT i = 0; i < length; i++) {
        if (chars[i] == 0 || chars[i] > 0x7f) {
            notableText(trace, "inDnsIdnaDomainNameToAscii(): not a C string");
            return false;
        }
        text += (char)chars[i];
    }
    if (!text.empty() && text.back() == '.') {
        notableText(trace, "inDnsIdnaDomainNameToAscii(): ends with a full stop");
        return false;
    }
    *out = std::move(text);
    return true;
}

/* Whether getaddrinfo's error is the answer that the name has no addresses, rather than no
   answer: EAI_AGAIN (no answer in time, a failing server, no server) and the rest say nothing
   about the name. */
bool getaddrinfoNotFound(int rc)
{
#ifdef EAI_NODATA
    if (rc == EAI_NODATA) return true;
#endif
#ifdef EAI_ADDRFAMILY
    if (rc == EAI_ADDRFAMILY) return true;
#endif
    return rc == EAI_NONAME;
}

/* Null with *notFound set where the name has no addresses (a definite answer), else null for an
   error that says nothing about the name. */
pb::Ref<pbVector> doQueryAddresses(in___DnsQueryAddressesImp *imp, bool *notFound)
{
    auto trace = lookupStream(kTitleAddresses, imp, in___DnsQueryAddressesImpTraceCompleteAnchor);
    auto domainName = pb::adopt(in___DnsQueryAddressesImpDomainName(imp));
    textLine(trace.get(), "domainName: %s", domainName.get());
    std::string name;
    // A name that cannot be asked never has addresses.
    *notFound = true;
    if (!asciiName(trace.get(), domainName.get(), "domainNameAscii: %s", &name)) {
        return {};
    }
    // Without a final full stop, so that /etc/hosts and the search list apply as for every
    // program: glibc's files source takes no absolute name.
    struct addrinfo *list = nullptr;
    const int rc = getaddrinfo(name.c_str(), nullptr, nullptr, &list);
    if (rc != 0) {
        notableText(trace.get(), "getaddrinfo(): %~s", unixErrorGetaddrinfoToString(rc));
        *notFound = getaddrinfoNotFound(rc);
        return {};
    }
    // In address order, IPv4 before IPv6, each once whatever the socket types reported: the
    // order and the uniqueness of a dictionary's keys, from a list of a few entries.
    std::vector<pb::Ref<inAddress>> addresses;
    for (struct addrinfo *ai = list; ai; ai = ai->ai_next) {
        if (!ai->ai_addr) continue;
        pb::Ref<inAddress> address;
        if (in___AddressTryConvertFromSockaddr(address.ptr(), ai->ai_addr, (PB_INT)ai->ai_addrlen, nullptr))
            addresses.push_back(std::move(address));
    }
    freeaddrinfo(list);
    if (addresses.empty()) {
        notableText(trace.get(), "result: null");
        return {};
    }
    const auto less = [](const pb::Ref<inAddress> &a, const pb::Ref<inAddress> &b) {
        return inAddressCompare(a.get(), b.get()) < 0;
    };
    std::sort(addresses.begin(), addresses.end(), less);
    auto result = pb::adopt(pbVectorCreate());
    for (size_t i = 0; i < addresses.size(); i++)
        if (i == 0 || less(addresses[i - 1], addresses[i]))
            pbVectorAppendObj(result.ptr(), inAddressObj(addresses[i].get()));
    textLine(trace.get(), "result: %o", pbVectorObj(result.get()));
    return result;
}

pb::Ref<pbVector> doQueryDomainNames(in___DnsQueryDomainNamesImp *imp)
{
    auto trace = lookupStream(kTitleDomainNames, imp, in___DnsQueryDomainNamesImpTraceCompleteAnchor);
    auto address = pb::adopt(in___DnsQueryDomainNamesImpAddress(imp));
    textLine(trace.get(), "address: %o", inAddressObj(address.get()));
    struct sockaddr_storage sa;
    PB_INT length = 0;
    in___AddressConvertToSockaddr(address.get(), &sa, &length, 0);
    // A name or nothing: without NI_NAMEREQD the call gives the address's numeric text, which
    // callers would take for a name.
    char host[kHostBytes];
    const int rc = getnameinfo((struct sockaddr *)&sa, (socklen_t)length, host, sizeof host, nullptr, 0, NI_NAMEREQD);
    if (rc != 0) {
        notableText(trace.get(), "getnameinfo(): %~s", unixErrorGetaddrinfoToString(rc));
        return {};
    }
    auto name = pb::adopt(pbStringCreateFromUtf8(host, -1));
    if (!inDnsIdnaDomainNameOk(name.get())) {
        notableText(trace.get(), "inDnsIdnaDomainNameOk(): false");
        return {};
    }
    auto result = pb::adopt(pbVectorCreate());
    pbVectorAppendObj(result.ptr(), pbStringObj(pb::adopt(inDnsIdnaDomainNameToUnicode(name.get())).get()));
    textLine(trace.get(), "result: %o", pbVectorObj(result.get()));
    return result;
}

/* A resolver state of one look-up, closed with it. */
class ResolverState {
public:
    ResolverState() { memset(&state_, 0, sizeof state_); }
    ~ResolverState()
    {
        if (open_) res_nclose(&state_);
    }
    ResolverState(const ResolverState &) = delete;
    ResolverState &operator=(const ResolverState &) = delete;
    bool open()
    {
        open_ = res_ninit(&state_) == 0;
        return open_;
    }
    res_state get() { return &state_; }

private:
    struct __res_state state_;
    bool open_ = false;
};

/* Under the resolver monitor. The C library's resolver configuration decides servers, retries and
   time-outs; no answer from any server (also a failing or refusing one) is not a "not found". */
pbVector *trySrvLookup(trStream *trace, const std::string &name, PB_BOOL *notFound)
{
    ResolverState state;
    if (!state.open()) {
        notableText(trace, "res_ninit(): %~s", unixErrorToString(errno));
        return nullptr;
    }
    unsigned char query[kQueryBytes];
    const int queryLength = res_nmkquery(state.get(), ns_o_query, name.c_str(), ns_c_in, ns_t_srv, nullptr, 0, nullptr,
                                         query, sizeof query);
    if (queryLength < 0) {
        notableText(trace, "res_mkquery(): %~s", unixErrorToString(errno));
        return nullptr;
    }
    unsigned char answer[kAnswerBytes];
    const int answerLength = res_nsend(state.get(), query, queryLength, answer, sizeof answer);
    if (answerLength < 0) {
        notableText(trace, "res_send(): %~s", unixErrorToString(errno));
        return nullptr;
    }
    return in___ImpDnsSrvAnswerTryOrder(answer, answerLength, trace, notFound);
}

pb::Ref<pbVector> doQuerySrv(in___DnsQuerySrvImp *imp, bool *notFound)
{
    pb::MonitorGuard guard(resQueryMonitor);
    auto trace = lookupStream(kTitleSrv, imp, in___DnsQuerySrvImpTraceCompleteAnchor);
    auto service = pb::adopt(in___DnsQuerySrvImpService(imp));
    textLine(trace.get(), "service: %s", service.get());
    std::string name;
    pb::Ref<pbVector> result;
    // An absolute name: the search list does not apply to SRV names.
    PB_BOOL answeredNone = PB_FALSE;
    if (asciiName(trace.get(), service.get(), "serviceAscii: %s", &name))
        result = pb::adopt(trySrvLookup(trace.get(), name + ".", &answeredNone));
    else
        answeredNone = PB_TRUE;
    *notFound = answeredNone;
    return result;
}

/* Runs the look-up, then counts it off its lane before its end is set: a caller woken by the
   end may queue the next look-up at once, and a stale count could put it behind a lane that is
   still blocked in a slow look-up. */
void runWorkItem(WorkItem *item, Lane &lane)
{
    pb::Ref<pbVector> result;
    bool notFound = false;
    if (item->addressesImp)
        result = doQueryAddresses(item->addressesImp, &notFound);
    else if (item->domainNamesImp)
        result = doQueryDomainNames(item->domainNamesImp);
    else
        result = doQuerySrv(item->srvImp, &notFound);
    __atomic_sub_fetch(&lane.waiting, 1, __ATOMIC_ACQ_REL);
    if (item->addressesImp) {
        if (result) in___DnsQueryAddressesImpEndSet(item->addressesImp, result.get());
        else if (notFound) in___DnsQueryAddressesImpNotFoundSet(item->addressesImp);
        else in___DnsQueryAddressesImpErrorSet(item->addressesImp);
    } else if (item->domainNamesImp) {
        if (result) in___DnsQueryDomainNamesImpEndSet(item->domainNamesImp, result.get());
        else in___DnsQueryDomainNamesImpErrorSet(item->domainNamesImp);
    } else {
        if (result) in___DnsQuerySrvImpEndSet(item->srvImp, result.get());
        else if (notFound) in___DnsQuerySrvImpNotFoundSet(item->srvImp);
        else in___DnsQuerySrvImpErrorSet(item->srvImp);
    }
}

/* One look-up per run; the process runs again while look-ups wait. The item goes last: once
   the last one is gone the module may be shut down. */
template <int Index>
void laneProcessFunc(pbObj *)
{
    Lane &lane = lanes[Index];
    WorkItem *item;
    {
        pb::LockGuard guard(&lane.lock);
        item = lane.first;
        if (!item) return;
        lane.first = item->next;
        if (!lane.first) lane.last = nullptr;
    }
    runWorkItem(item, lane);
    bool more;
    {
        pb::LockGuard guard(&lane.lock);
        more = lane.first != nullptr;
    }
    if (more) pbProcessSchedule(lane.process);
    pbObjRelease(&item->obj);
}

constexpr pbProcessFunc kLaneFuncs[kThreadCount] = {laneProcessFunc<0>, laneProcessFunc<1>, laneProcessFunc<2>,
                                                     laneProcessFunc<3>};

/* Makes the work item and queues it to the lane with the fewest look-ups waiting, so that
   look-ups queued together block different threads. */
template <class Imp>
void queue(Imp *imp, Imp *WorkItem::*field, Imp *(*retain)(Imp *))
{
    PB_ASSERT(imp);
    if (!processDomain) PB___ABORT_AT(nullptr, "in___ImpDnsPbProcessDomain");
    auto *item = workItemCreateObj();
    item->*field = retain(imp);
    Lane *lane = &lanes[0];
    for (Lane &other : lanes)
        if (__atomic_load_n(&other.waiting, __ATOMIC_ACQUIRE) < __atomic_load_n(&lane->waiting, __ATOMIC_ACQUIRE))
            lane = &other;
    __atomic_add_fetch(&lane->waiting, 1, __ATOMIC_ACQ_REL);
    {
        pb::LockGuard guard(&lane->lock);
        if (lane->last) lane->last->next = item;
        else lane->first = item;
        lane->last = item;
    }
    pbProcessSchedule(lane->process);
}

}  // namespace

extern "C" {

void in___ImpDnsStartup(void)
{
    const char *const titleTexts[kTitleCount] = {"in___ImpDnsDoQueryAddresses()", "in___ImpDnsDoQueryDomainNames()",
                                                 "in___ImpDnsDoQuerySrv()"};
    for (int i = 0; i < kTitleCount; i++) titles[i] = pbStringCreateFromCstr(titleTexts[i], -1);
    resQueryMonitor = pbMonitorCreate();
    auto options = pb::adopt(pbProcessDomainOptionsCreate());
    pbProcessDomainOptionsSetThreadCount(options.ptr(), kThreadCount);
    pbProcessDomainOptionsSetThreadPriority(options.ptr(), PB_THREAD_PRIORITY_NORMAL);
    auto name = pb::adopt(pbStringCreateFromCstr("IN_DNS", -1));
    processDomain = pbProcessDomainTryCreate(options.get(), name.get());
    if (!processDomain) PB___ABORT_AT(nullptr, "in___ImpDnsPbProcessDomain");
    // pb puts each new process on the domain thread with the fewest: one lane per thread.
    for (PB_INT i = 0; i < kThreadCount; i++) {
        pb___LockInitialize(&lanes[i].lock);
        lanes[i].process = pb___ProcessCreateWithDomain(processDomain, kLaneFuncs[i], nullptr,
                                                        "in___ImpDnsLaneProcessFunc");
    }
}

void in___ImpDnsShutdown(void)
{
    // No look-up is left (their items held the module up until now); a run that released the
    // last one may still be returning, so its process's end is awaited.
    for (Lane &lane : lanes) {
        PB_ASSERT(!lane.first);
        pbProcessHalt(lane.process);
        pb___ProcessEndWait(lane.process);
        pb::replace(&lane.process, nullptr);
        pb___LockFinalize(&lane.lock);
    }
    pb::replace(&processDomain, nullptr);
    pb::replace(&resQueryMonitor, nullptr);
    for (pbString *&title : titles) pb::replace(&title, nullptr);
}

void in___ImpDnsQueryAddresses(in___DnsQueryAddressesImp *imp)
{
    queue(imp, &WorkItem::addressesImp, in___DnsQueryAddressesImpRetain);
}

void in___ImpDnsQueryDomainNames(in___DnsQueryDomainNamesImp *imp)
{
    queue(imp, &WorkItem::domainNamesImp, in___DnsQueryDomainNamesImpRetain);
}

void in___ImpDnsQuerySrv(in___DnsQuerySrvImp *imp) { queue(imp, &WorkItem::srvImp, in___DnsQuerySrvImpRetain); }

pbVector *in___ImpDnsSrvAnswerTryOrder(const uint8_t *answer, PB_INT length, trStream *trace,
                                       PB_BOOL *optionalNotFound)
{
    PB_ASSERT(answer || length == 0);
    PB_ASSERT(length >= 0);
    if (optionalNotFound) *optionalNotFound = PB_FALSE;
    auto message = pb::adopt(inDnsMessageTryDecode(pb::adopt(pbBufferCreateFromBytesCopy(answer, length)).get()));
    if (!message) {
        notableText(trace, "inDnsMessageTryDecode(): null");
        return nullptr;
    }
    // Keyed by the record itself: equal records once. The other sections are not looked at.
    auto records = pb::adopt(pbDictCreate());
    for (PB_INT i = 0; i < inDnsMessageAnswerLength(message.get()); i++) {
        auto record = pb::adopt(inDnsMessageAnswerResourceRecordAt(message.get(), i));
        if (auto srv = pb::adopt(inDnsResourceRecordInSrv(record.get())))
            pbDictSetObjKey(records.ptr(), inDnsDataInSrvObj(srv.get()), inDnsDataInSrvObj(srv.get()));
    }
    if (pbDictLength(records.get()) == 0) {
        notableText(trace, "result: null");
        // No such name, or a name without SRV records: an answer. Other codes are a server's failure.
        const PB_INT code = inDnsMessageResponse(message.get());
        if (optionalNotFound) *optionalNotFound = PB_BOOL_FROM(code == kNoError || code == kNameError);
        return nullptr;
    }
    auto ordered = pb::adopt(inDnsDataInSrvVectorOrder(pb::adopt(pbDictKeysVector(records.get())).get()));
    textLine(trace, "result: %o", pbVectorObj(ordered.get()));
    return ordered.release();
}

}  // extern "C"
