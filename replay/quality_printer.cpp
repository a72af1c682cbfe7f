// SPDX-License-Identifier: Apache-2.0
#include "replay/quality_printer.h"

#include <cinttypes>
#include <cstdio>

namespace kestrine::replay {
namespace {

// printf, not a locale-aware or shortest-round-trip formatter: its rounding
// (an exact binary tie to even) is what the figures are checked against.
template <class... Args>
void AppendFormat(std::string& out, const char* format, Args... args) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, format, args...);
    if (n > 0) out.append(text, size_t(n) < sizeof text ? size_t(n) : sizeof text - 1);
}

void AppendCell(std::string& out, const std::optional<double>& figure, const char* format) {
    out += '\t';
    if (figure) AppendFormat(out, format, *figure);
}

void AppendStream(const QualityStream& s, std::string& out) {
    const ReportFigures& f = s.latest;
    AppendFormat(out, "%X\t%X\t%s\t%" PRIu64, s.sender, s.receiver, f.sent ? "sent" : "received", s.reports);
    AppendCell(out, f.fractionPercent, "%.1f");
    AppendCell(out, f.intervalLossPercent, "%.1f");
    AppendFormat(out, "\t%d", int(f.block.cumulativeLost));
    AppendCell(out, f.jitterMs, "%.1f");
    AppendCell(out, f.rttMs, "%.1f");
    AppendCell(out, f.mos, "%.2f");
    AppendFormat(out, "\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64, s.nackItems, s.pliCount, s.firCount);
    // A REMB is an 18-bit mantissa times a power of two: a whole number, printed whole.
    AppendCell(out, s.rembBitsPerSecond, "%.0f");
    out += '\n';
}

void AppendEvent(const QualityEvent& e, std::string& out, std::string& details) {
    AppendFormat(out, "%" PRIu64 ".%06" PRIu64 "\t%s\t", e.timeUs / 1000000, e.timeUs % 1000000, EventName(e.kind));
    details.clear();
    AppendEventDetails(e, details);
    AppendShownSafely(details, out);
    out += '\n';
}

}  // namespace

void AppendQualitySections(const StreamQuality& quality, std::string& out) {
    out += "[Quality]\n";
    for (const QualityStream* s : quality.StreamsInOrder()) AppendStream(*s, out);
    out += "[Events]\n";
    const QualityEventLog& events = quality.events();
    std::string details;
    for (size_t i = 0; i < events.size(); ++i) AppendEvent(events[i], out, details);
}

}  // namespace kestrine::replay
