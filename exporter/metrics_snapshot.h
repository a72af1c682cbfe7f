// SPDX-License-Identifier: Apache-2.0
#pragma once
// The latest rendered page, handed from the poll cycle's thread to the HTTP
// server's threads. A scrape takes a reference to the page under the lock and
// writes it out after, so it never waits on a render, nor a render on a slow
// client, and never touches the core.

#include <memory>
#include <mutex>
#include <string>

namespace kestrine::exporter {

class MetricsSnapshot {
public:
    void Publish(std::string page) {
        auto shared = std::make_shared<const std::string>(std::move(page));
        std::lock_guard lock(m_mutex);
        m_page = std::move(shared);
    }
    // Null until the first page.
    std::shared_ptr<const std::string> Latest() const {
        std::lock_guard lock(m_mutex);
        return m_page;
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const std::string> m_page;
};

}  // namespace kestrine::exporter
