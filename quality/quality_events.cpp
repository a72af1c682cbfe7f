// SPDX-License-Identifier: Apache-2.0
#include "quality/quality_events.h"

#include <cstdio>

namespace kestrine {
namespace {

// Turns quality events into names and one-line texts, and numbers them as they enter the log.
// AppendEventDetails chooses by kind which fields to print, and the small helpers add to the end
// of the caller's string without clearing it. Texts carried by an event go in unescaped, so a
// caller that prints the line passes it through AppendShownSafely afterwards. The log's Add stands
// apart from the formatting and shares no state with it.
void AppendHex(uint32_t value, std::string& out) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    out += text;
}

void AppendStream(const QualityEvent& e, std::string& out) {
    out += "sender ";
    AppendHex(e.ssrc, out);
    out += " receiver ";
    AppendHex(e.receiver, out);
}

void AppendQuoted(std::string_view text, std::string& out) {
    out += '"';
    out += text;
    out += '"';
}

void AppendAlarm(const QualityEvent& e, std::string& out) {
    out += AlarmName(e.alarm);
    out += ' ';
    AppendStream(e, out);
    char value[48];
    // Loss is a percentage, the other kinds are milliseconds; a loss of 12.34 gives " 12.3 %".
    std::snprintf(value, sizeof value, e.alarm == AlarmKind::Loss ? " %.1f %%" : " %.1f ms", e.value);
    out += value;
}

}  // namespace

const char* EventName(QualityEventKind kind) {
    switch (kind) {
        case QualityEventKind::StreamAppeared:
            return "stream-appeared";
        case QualityEventKind::StreamAgedOut:
            return "stream-aged-out";
        case QualityEventKind::Bye:
            return "bye";
        case QualityEventKind::CnameChanged:
            return "cname-changed";
        case QualityEventKind::AlarmRaised:
            return "alarm-raised";
        case QualityEventKind::AlarmCleared:
            return "alarm-cleared";
        case QualityEventKind::ClockRate:
            return "clock-rate";
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return "";
}

const char* AlarmName(AlarmKind kind) {
    switch (kind) {
        case AlarmKind::Loss:
            return "loss";
        case AlarmKind::Jitter:
            return "jitter";
        case AlarmKind::Rtt:
            return "rtt";
    }
    return "";
}

void AppendEventDetails(const QualityEvent& e, std::string& out) {
    switch (e.kind) {
        case QualityEventKind::StreamAppeared:
        case QualityEventKind::StreamAgedOut:
            AppendStream(e, out);
            return;
        case QualityEventKind::AlarmRaised:
        case QualityEventKind::AlarmCleared:
            AppendAlarm(e, out);
            return;
        case QualityEventKind::Bye:
            out += "ssrc ";
            AppendHex(e.ssrc, out);
            // Without a reason the line ends after the SSRC, so no empty pair of quotes appears.
            if (!e.text.empty()) {
                out += " reason ";
                AppendQuoted(e.text, out);
            }
            return;
        case QualityEventKind::CnameChanged:
            out += "ssrc ";
            AppendHex(e.ssrc, out);
            out += " from ";
            AppendQuoted(e.before, out);
            out += " to ";
            AppendQuoted(e.text, out);
            return;
        case QualityEventKind::ClockRate:
            out += "ssrc ";
            AppendHex(e.ssrc, out);
            // A value of 48000 gives " 48000 Hz"; 0 stands for a rate not known.
            out += e.value > 0 ? " " + std::to_string(uint32_t(e.value)) + " Hz" : std::string(" unknown");
            return;
    }
}

void AppendShownSafely(std::string_view text, std::string& out) {
    for (size_t i = 0; i < text.size(); ++i) {
        // Where plain char is signed, bytes from 0x80 up would be negative, pass the test for
        // below 0x20 and break every multi-byte character.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            // Doubled so that the output stays unambiguous: a backslash followed by n in the text
            // gives \\n, a real line feed \n.
            case '\\':
                out += "\\\\";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\n':
                out += "\\n";
                continue;
            default:
                break;
        }
        char escaped[8];
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, the C1 controls, two bytes in UTF-8.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[i + 1]));
            out += escaped;
            // The second byte went into the escape, so it is skipped: C2 85 becomes \x85, while C2
            // A9 fails the range test and is copied unchanged.
            ++i;
        } else {
            out += char(c);
        }
    }
}

void QualityEventLog::Add(QualityEvent event) {
    // Overwrites whatever serial the caller set. Serials rise by one even when the ring drops its
    // oldest entry: after 10,001 events in a fresh log, entry 0 has serial 1.
    event.serial = m_nextSerial++;
    m_events.push_back(std::move(event));
}

}  // namespace kestrine
