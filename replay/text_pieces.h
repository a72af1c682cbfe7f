// SPDX-License-Identifier: Apache-2.0
#pragma once
// The text of the tables as it is made, passed on in pieces when there is a
// sink: a whole capture's tables can run to hundreds of megabytes, which
// need not be held at once.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kestrine::replay {

// Takes a piece of text; false when it could not be written.
using TextSink = std::function<bool(std::string_view)>;

class TextPieces {
public:
    // Without a sink, everything stays in `text`.
    TextPieces(std::string& text, const TextSink* sink) : m_text(text), m_sink(sink) {}
    std::string& text() { return m_text; }
    // Called between rows: a piece of kPiece bytes or more goes to the sink.
    void Between() {
        if (m_sink && m_text.size() >= kPiece) Pass();
    }
    // Passes on the rest; false once the sink failed (no piece is handed on
    // after that).
    bool Finish() {
        if (m_sink) Pass();
        return m_ok;
    }

private:
    static constexpr size_t kPiece = size_t(1) << 20;
    void Pass() {
        if (m_ok && !m_text.empty()) m_ok = (*m_sink)(m_text);
        m_text.clear();
    }
    std::string& m_text;
    const TextSink* m_sink;
    bool m_ok = true;
};

}  // namespace kestrine::replay
