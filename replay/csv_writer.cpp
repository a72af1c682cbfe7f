// SPDX-License-Identifier: Apache-2.0
#include "replay/csv_writer.h"

#include <cstdint>
#include <span>

#include "monitor/utf8.h"

namespace kestrine::replay {
namespace {

// Appends one field to `out`, quoted only when it holds a comma, a quote or a line break: a,"b
// becomes "a,""b". `decoded` is scratch space shared by all fields and must hold this field alone
// after decoding.
void AppendField(const std::string& text, std::string& out, std::string& decoded) {
    // Texts from the network may hold any bytes; a reader that expects UTF-8
    // must not stumble on them.
    DecodeUtf8Replacing(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), decoded);
    if (decoded.find_first_of(",\"\r\n") == std::string::npos) {
        out += decoded;
        return;
    }
    out += '"';
    for (const char c : decoded) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// Empty fields keep their place: a, an empty text and c give a,,c and the line end.
void AppendRecord(const std::vector<std::string>& fields, std::string& out, std::string& decoded) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        AppendField(fields[i], out, decoded);
    }
    out += "\r\n";
}

class CsvWriter final : public SectionSink {
public:
    explicit CsvWriter(TextPieces& out) : m_out(out) {}
    void Begin(const TableSection& section) override {
        // An empty line separates sections; the first has none before it.
        if (m_sections++ > 0) m_out.text() += "\r\n";
        AppendRecord({section.name}, m_out.text(), m_decoded);
        AppendRecord(section.titles, m_out.text(), m_decoded);
    }
    void Row(const TableRow& row) override {
        AppendRecord(row.cells, m_out.text(), m_decoded);
        // Called after a complete record, so TextPieces gets its turn between rows and not inside
        // one.
        m_out.Between();
    }
    void End() override {}

private:
    TextPieces& m_out;
    std::string m_decoded;  // reused by every field
    size_t m_sections = 0;
};

}  // namespace

std::string FormatCsv(const std::vector<TableSection>& sections) {
    std::string text;
    // Without a sink the whole text gathers in `text`, which has to outlive both `out` and
    // `writer`.
    TextPieces out(text, nullptr);
    CsvWriter writer(out);
    VisitSections(sections, writer);
    return text;
}

bool WriteCsv(const MonitorCore& monitor, bool withDump, bool withQuality, const TextSink& sink) {
    std::string text;
    TextPieces out(text, &sink);
    CsvWriter writer(out);
    VisitTables(monitor, withDump, withQuality, writer);
    // Finish has to follow the last row; its result tells the caller how the writing went.
    return out.Finish();
}

}  // namespace kestrine::replay
