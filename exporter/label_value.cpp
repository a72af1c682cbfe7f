// SPDX-License-Identifier: Apache-2.0
#include "exporter/label_value.h"

#include <cstdint>
#include <span>

#include "monitor/utf8.h"

namespace kestrine::exporter {
namespace {

bool IsAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

void AppendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
}

}  // namespace

void AppendLabelValue(std::string& out, std::string_view value) {
    // Nearly every CNAME is ASCII and needs no decoding; the core's texts are
    // valid already, but the format must hold whatever reaches it.
    if (IsAscii(value)) {
        AppendEscaped(out, value);
        return;
    }
    std::string valid;
    DecodeUtf8Replacing(std::span(reinterpret_cast<const uint8_t*>(value.data()), value.size()), valid);
    AppendEscaped(out, valid);
}

}  // namespace kestrine::exporter
