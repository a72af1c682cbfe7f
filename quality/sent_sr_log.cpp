// SPDX-License-Identifier: Apache-2.0
#include "quality/sent_sr_log.h"

namespace kestrine {
namespace {

bool InWindow(uint64_t srUs, uint64_t reportUs) { return srUs <= reportUs && reportUs - srUs <= kRttMatchWindowUs; }

}  // namespace

void SentSrLog::Add(uint32_t lsr, uint64_t capturedUs) {
    Prune(capturedUs);
    if (m_srs.size() == m_srs.bound()) DropOldest();
    const uint64_t serial = m_firstSerial + m_srs.size();
    if (m_srs.empty())
        m_oldestLsr = lsr;
    else if (lsr < m_newestLsr)
        m_lastFall = serial;
    m_newestLsr = lsr;
    m_newestUs = capturedUs;
    m_srs.push_back(Sent{capturedUs, kNone, lsr});
    if (m_indexed) {
        Index(serial);
    } else if (!Ascending()) {
        for (uint64_t s = m_firstSerial; s <= serial; ++s) Index(s);
        m_indexed = true;
    }
}

void SentSrLog::Index(uint64_t serial) {
    Sent& sent = m_srs[size_t(serial - m_firstSerial)];
    bool inserted = false;
    uint64_t& latest = m_latestByLsr.Insert(sent.lsr, serial, inserted);
    sent.earlierSameLsr = inserted ? kNone : latest;
    latest = serial;
}

std::optional<uint64_t> SentSrLog::Find(uint32_t lsr, uint64_t reportUs) const {
    if (m_srs.empty()) return std::nullopt;
    // The newest SR is the latest of its LSR.
    if (lsr == m_newestLsr && InWindow(m_newestUs, reportUs)) return m_newestUs;
    if (m_indexed) return FindIndexed(lsr, reportUs);
    if (lsr < m_oldestLsr || lsr > m_newestLsr) return std::nullopt;
    return FindAscending(lsr, reportUs);
}

std::optional<uint64_t> SentSrLog::FindIndexed(uint32_t lsr, uint64_t reportUs) const {
    // Newest first through the SRs with this LSR; all of them are looked at,
    // since capture times need not rise from one record to the next.
    const uint64_t* latest = m_latestByLsr.Find(lsr);
    for (uint64_t serial = latest ? *latest : kNone; serial != kNone && serial >= m_firstSerial;) {
        const Sent& s = m_srs[size_t(serial - m_firstSerial)];
        if (InWindow(s.capturedUs, reportUs)) return s.capturedUs;
        serial = s.earlierSameLsr;
    }
    return std::nullopt;
}

std::optional<uint64_t> SentSrLog::FindAscending(uint32_t lsr, uint64_t reportUs) const {
    // The SRs with this LSR stand side by side: from the first SR past them, newest first.
    size_t low = 0, high = m_srs.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (m_srs[middle].lsr <= lsr)
            low = middle + 1;
        else
            high = middle;
    }
    for (size_t i = low; i > 0 && m_srs[i - 1].lsr == lsr; --i)
        if (InWindow(m_srs[i - 1].capturedUs, reportUs)) return m_srs[i - 1].capturedUs;
    return std::nullopt;
}

void SentSrLog::Prune(uint64_t nowUs) {
    while (!m_srs.empty() && m_srs.front().capturedUs + kRttMatchWindowUs < nowUs) DropOldest();
}

void SentSrLog::DropOldest() {
    if (m_indexed) {
        // The index forgets an LSR whose latest SR goes: no SR with it is left.
        const uint64_t* latest = m_latestByLsr.Find(m_srs.front().lsr);
        if (latest && *latest == m_firstSerial) m_latestByLsr.Erase(m_srs.front().lsr);
    }
    m_srs.pop_front();
    ++m_firstSerial;
    if (!m_srs.empty()) m_oldestLsr = m_srs.front().lsr;
    if (m_indexed && Ascending()) {
        m_latestByLsr.Clear();
        m_indexed = false;
    }
}

}  // namespace kestrine
