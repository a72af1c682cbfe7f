// SPDX-License-Identifier: Apache-2.0
#include "exporter/metrics_server.h"

#include <sys/socket.h>

#include <httplib.h>

namespace kestrine::exporter {
namespace {

constexpr char kTextFormat[] = "text/plain; version=0.0.4; charset=utf-8";
// Scrapes are few and each is one write of a ready page: two threads are
// plenty, and the library's default of eight would only hold memory.
constexpr size_t kServerThreads = 2;

}  // namespace

MetricsServer::MetricsServer(const MetricsSnapshot& snapshot)
    : m_snapshot(snapshot), m_server(std::make_unique<httplib::Server>()) {
    m_server->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    // The library's default, SO_REUSEPORT, would let a second exporter share
    // a port in use and take half its scrapes; SO_REUSEADDR alone refuses it
    // and still allows a restart while old connections linger.
    m_server->set_socket_options([](int socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    m_server->Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        std::shared_ptr<const std::string> page = m_snapshot.Latest();
        if (!page) {
            response.status = 503;
            response.set_content("no poll cycle has run yet\n", "text/plain");
            return;
        }
        // A copy as the body, so that the library compresses it for a
        // scraper that asks (Prometheus does): at 10,000 streams the page is
        // about 10 MB, and gzip makes it a tenth of that.
        response.set_content(*page, kTextFormat);
    });
    m_server->Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("kestrine-exporter: the metrics are at /metrics\n", "text/plain");
    });
}

MetricsServer::~MetricsServer() { Stop(); }

bool MetricsServer::Bind(const std::string& address, uint16_t port, std::string& error) {
    const int bound =
        port == 0 ? m_server->bind_to_any_port(address) : (m_server->bind_to_port(address, port) ? port : -1);
    if (bound <= 0) {
        error = "cannot listen on " + address + ":" + std::to_string(port);
        return false;
    }
    m_port = uint16_t(bound);
    return true;
}

void MetricsServer::Start() {
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
}

void MetricsServer::Stop() {
    if (!m_thread.joinable()) return;
    m_server->stop();
    m_thread.join();
}

}  // namespace kestrine::exporter
