/* Any bytes as what a client session receives from its server: the first byte says how many
   requests (0 to 15) the session has made when the bytes come, the second how many bytes each
   read hands over; the rest comes from a TCP channel whose far end is in memory and ends once it
   is all read. Whatever arrives, every request ends exactly once (a second end aborts), the
   session fails at the latest when the connection ends, and a notify receiver holds no more than
   its bound. */
#include <vector>

#include "ipc/client/ipc_client.h"
#include "ipc/client/ipc_client_notify_receiver.h"
#include "ipc/client/ipc_client_request.h"
#include "ipc/client/ipc_client_session_private.h"
#include "ipc_fuzz_support.h"
#include "pb/base/pb_identifier.h"

namespace ipc_client_messages_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("ipc");
    pbfuzz::setInput(data, size);
    if (size < 2 || size > 65536) return 0;
    const std::string stream((const char *)data + 2, size - 2);
    auto end = pb::adopt(pbSignalCreate());
    auto tcp = ipcfuzz::memoryChannel(stream, 1 + data[1] % 64, end.get());
    PBFUZZ_CHECK(tcp);
    auto options = pb::adopt(ipcClientOptionsCreate());
    ipcClientOptionsSetTransport(options.ptr(), IPC_TRANSPORT_TCP);
    auto client = pb::adopt(ipcClientCreate(options.get(), nullptr));
    auto session = pb::adopt(ipc___ClientSessionCreateWithTcpChannel(client.get(), tcp.get(), nullptr));
    // The channel the seeds' notifies use.
    auto channel = pb::adopt(
        pbIdentifierTryCreateFromString(pb::adopt(pbStringCreateFromCstr("0123456789ABCDEF0123456789ABCDEF", -1)).get()));
    auto receiver = pb::adopt(ipcClientNotifyReceiverCreate(session.get(), channel.get(), nullptr));
    std::vector<pb::Ref<ipcClientRequest>> requests;
    for (int i = 0; i < data[0] % 16; i++)
        requests.push_back(pb::adopt(ipcClientRequestCreateCstr(session.get(), "ipcVersion", -1, nullptr, nullptr)));
    auto failed = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(failed.get()));
    ipcClientSessionErrorAddSignalable(session.get(), signalable.get());
    PBFUZZ_CHECK(pbSignalWaitTimed(failed.get(), 30000));
    ipcClientSessionErrorDelSignalable(session.get(), signalable.get());
    for (auto &req : requests) {
        PBFUZZ_CHECK(ipcClientRequestEnd(req.get()));
        PBFUZZ_CHECK(ipcClientRequestError(req.get()) == (ipcClientRequestResponsePayloadLength(req.get()) < 0));
    }
    int kept = 0;
    while (pb::adopt(ipcClientNotifyReceiverReceive(receiver.get()))) kept++;
    PBFUZZ_CHECK(kept <= 4096);
    return 0;
}

}  // namespace ipc_client_messages_fuzz
