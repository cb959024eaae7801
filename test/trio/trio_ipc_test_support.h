/* Helpers of the trio tests over IPC: a TLS IPC server made by the configuration on loopback with
   a pinned client certificate, the python client trio_ipc_client.py driving sessions against it
   (one process a test), and the payloads of the trace channel functions. */
#pragma once

#include <memory>
#include <string>

#include "ins/support/ins_child_test_support.h"
#include "ipc/client/ipc_client_session.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_types.h"
#include "trio/ipc/trio_ipc_options.h"

namespace triotest {

/* The configured server on 127.0.0.1 for as long as the object lives. */
class IpcServer {
public:
    IpcServer();
    ~IpcServer();
    IpcServer(const IpcServer &) = delete;
    IpcServer &operator=(const IpcServer &) = delete;
    bool up() const { return up_; }
    PB_INT port() const { return port_; }

private:
    PB_INT port_ = 0;
    bool up_ = false;
};

/* The client's certificate and key, which the server trusts. */
std::string ipcClientCert();
std::string ipcClientKey();

/* An access file for the server on the port (TLS, the server's certificate pinned). */
void writeAccessFile(PB_INT port, const std::string &path);
/* A session through the access file's probe; null when it failed. */
pb::Ref<ipcClientSession> connectSession(const std::string &accessFile);

/* The python client: commands as its usage says, one line each. */
class IpcPeer {
public:
    explicit IpcPeer(PB_INT port);
    /* Sends the command; its output line, if it prints one. */
    void send(const std::string &command);
    std::string call(const std::string &command)
    {
        send(command);
        return line();
    }
    std::string line() { return child_->line(); }

private:
    std::unique_ptr<instest::Child> child_;
};

/* Payloads in hex: the String identifier, and after it the options' store (full false). */
std::string idPayload(const std::string &id);
std::string startPayload(const std::string &id, trioIpcOptions *options);

}  // namespace triotest
