// SPDX-License-Identifier: Apache-2.0
#include "replay/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "monitor/utf8.h"

namespace kestrine::replay {
namespace {

using Json = nlohmann::ordered_json;

// A double or a text as the library writes it: its escapes and its
// shortest form of a double that reads back the same.
void AppendScalar(const Json& value, std::string& out) {
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A valid UTF-8 text. Most need no escape, and the library writes those
// between quotes as they are; the rest go through it.
void AppendText(std::string_view text, std::string& out) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\';
    });
    if (!plain) {
        AppendScalar(Json(std::string(text)), out);
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

// Whole numbers in decimal, as the library writes them.
template <class Integer>
void AppendInteger(Integer value, std::string& out) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end.ptr);
}

void AppendValue(const FieldValue& value, std::string& out, std::string& decoded) {
    struct Visit {
        std::string& out;
        std::string& decoded;
        void operator()(std::nullptr_t) const { out += "null"; }
        void operator()(int64_t v) const { AppendInteger(v, out); }
        void operator()(uint64_t v) const { AppendInteger(v, out); }
        void operator()(double v) const { AppendScalar(Json(v), out); }
        void operator()(const std::string& v) const {
            DecodeUtf8Replacing(std::span(reinterpret_cast<const uint8_t*>(v.data()), v.size()), decoded);
            AppendText(decoded, out);
        }
    };
    std::visit(Visit{out, decoded}, value);
}

// Writes the document as the sections come: the library would build the whole
// of it first, a tree several times the size of its text.
class JsonWriter final : public SectionSink {
public:
    JsonWriter(TextPieces& out, bool oneLine) : m_out(out), m_pretty(!oneLine) {}

    void Begin(const TableSection& section) override {
        Run([&] {
            std::string& out = m_out.text();
            out += m_sections++ == 0 ? "{" : ",";
            NewLine(1, out);
            AppendText(section.key, out);
            out += m_pretty ? ": " : ":";
            m_rows = 0;
        });
    }
    void Row(const TableRow& row) override {
        Run([&] {
            std::string& out = m_out.text();
            out += m_rows++ == 0 ? "[" : ",";
            NewLine(2, out);
            AppendObject(row, out);
        });
        if (m_ok) m_out.Between();
    }
    void End() override {
        Run([&] {
            std::string& out = m_out.text();
            if (m_rows == 0) {
                out += "[]";
                return;
            }
            NewLine(1, out);
            out += ']';
        });
    }
    // The document's close and its final LF; false when memory ran out on the way.
    bool Finish() {
        Run([&] {
            std::string& out = m_out.text();
            if (m_sections == 0) {
                out += "{}";
            } else {
                NewLine(0, out);
                out += '}';
            }
            out += '\n';
        });
        return m_ok;
    }

private:
    // The library's own failures (running out of memory, as the texts are
    // decoded first and the replacing handler guards the rest) end the
    // document here; nothing more is written after one.
    template <class Write>
    void Run(const Write& write) {
        if (!m_ok) return;
        try {
            write();
        } catch (const std::exception&) {
            m_ok = false;
        }
    }
    // Indented: a line break and two spaces per level. On one line: nothing.
    void NewLine(int level, std::string& out) const {
        if (!m_pretty) return;
        out += '\n';
        out.append(size_t(level) * 2, ' ');
    }
    void AppendObject(const TableRow& row, std::string& out) {
        if (row.fields.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        for (size_t i = 0; i < row.fields.size(); ++i) {
            if (i > 0) out += ',';
            NewLine(3, out);
            AppendText(row.fields[i].name, out);
            out += m_pretty ? ": " : ":";
            AppendValue(row.fields[i].value, out, m_decoded);
        }
        NewLine(2, out);
        out += '}';
    }

    TextPieces& m_out;
    const bool m_pretty;
    bool m_ok = true;
    size_t m_sections = 0;
    size_t m_rows = 0;      // of the section being written
    std::string m_decoded;  // reused by every text
};

}  // namespace

bool FormatJson(const std::vector<TableSection>& sections, bool oneLine, std::string& out) {
    std::string text;
    TextPieces pieces(text, nullptr);
    JsonWriter writer(pieces, oneLine);
    VisitSections(sections, writer);
    if (!writer.Finish()) return false;
    out = std::move(text);
    return true;
}

bool WriteJson(const MonitorCore& monitor, bool withDump, bool withQuality, bool oneLine, const TextSink& sink,
               bool* outOfMemory) {
    std::string text;
    TextPieces pieces(text, &sink);
    JsonWriter writer(pieces, oneLine);
    VisitTables(monitor, withDump, withQuality, writer);
    if (!writer.Finish()) {
        if (outOfMemory) *outOfMemory = true;
        return false;
    }
    return pieces.Finish();
}

}  // namespace kestrine::replay
