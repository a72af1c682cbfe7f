// SPDX-License-Identifier: Apache-2.0
#include "replay/json_writer.h"

#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <span>

#include "monitor/utf8.h"

namespace kestrine::replay {
namespace {

// Keys in the order the tables have them, as a reader would look at them.
using Json = nlohmann::ordered_json;

Json ValueOf(const FieldValue& value) {
    struct Visit {
        Json operator()(std::nullptr_t) const { return nullptr; }
        Json operator()(int64_t v) const { return v; }
        Json operator()(uint64_t v) const { return v; }
        Json operator()(double v) const { return v; }
        Json operator()(const std::string& v) const {
            std::string decoded;
            DecodeUtf8Replacing(std::span(reinterpret_cast<const uint8_t*>(v.data()), v.size()), decoded);
            return decoded;
        }
    };
    return std::visit(Visit{}, value);
}

Json SectionArray(const TableSection& section) {
    Json rows = Json::array();
    for (const TableRow& row : section.rows) {
        Json object = Json::object();
        for (const Field& field : row.fields) object[field.name] = ValueOf(field.value);
        rows.push_back(std::move(object));
    }
    return rows;
}

}  // namespace

bool FormatJson(const std::vector<TableSection>& sections, bool oneLine, std::string& out) {
    // The library reports invalid UTF-8 and allocation failures by throwing;
    // the texts are decoded first and the replacing handler is a second guard,
    // so only running out of memory is left, and it ends here.
    try {
        Json document = Json::object();
        for (const TableSection& section : sections) document[section.key] = SectionArray(section);
        std::string text = document.dump(oneLine ? -1 : 2, ' ', false, Json::error_handler_t::replace);
        text += '\n';
        out = std::move(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace kestrine::replay
