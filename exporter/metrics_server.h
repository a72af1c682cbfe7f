// SPDX-License-Identifier: Apache-2.0
#pragma once
// The HTTP side: GET /metrics answers with the latest published page. It runs
// on its own threads and reads nothing but the snapshot.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "exporter/metrics_snapshot.h"

namespace httplib {
class Server;
}

namespace kestrine::exporter {

class MetricsServer {
public:
    explicit MetricsServer(const MetricsSnapshot& snapshot);
    ~MetricsServer();  // stops serving
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds the address; port 0 takes any free one. False with a reason.
    bool Bind(const std::string& address, uint16_t port, std::string& error);
    uint16_t port() const { return m_port; }
    // Serves on a thread of its own until Stop or the destructor.
    void Start();
    void Stop();

private:
    const MetricsSnapshot& m_snapshot;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    uint16_t m_port = 0;
};

}  // namespace kestrine::exporter
