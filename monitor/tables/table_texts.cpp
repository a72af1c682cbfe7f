// SPDX-License-Identifier: Apache-2.0
#include "monitor/tables/table_texts.h"

#include "monitor/number_text.h"

namespace kestrine {

// Builds the text in place in `out`, replacing what was there. With an empty CNAME the space
// stays: SSRC 255 gives " (FF)".
void FormatKeyText(std::string_view cname, uint32_t ssrc, std::string& out) {
    out.assign(cname);
    out += " (";
    out += HexText(ssrc).view();
    out += ')';
}

void StreamTexts(const Stream& stream, ReportTexts& out) {
    // A stream may have no CNAME yet; the null pointer then becomes an empty view. The view only
    // borrows the text, which FormatKeyText copies.
    auto name = [](const SharedText& cname) { return cname ? std::string_view(*cname) : std::string_view(); };
    FormatKeyText(name(stream.senderCname), stream.sender, out[size_t(ReportColumn::Sender)]);
    FormatKeyText(name(stream.receiverCname), stream.receiver, out[size_t(ReportColumn::Receiver)]);
    NumberText fraction, lost, jitter;  // empty unless set
    if (stream.HasFigures()) {
        fraction = DecimalText(stream.fractionLost);
        lost = DecimalText(stream.cumulativeLost);
        jitter = UnsignedText(stream.jitter);
    }
    // Assigned even without figures, so that the previous row's numbers do not remain in a reused
    // `out`.
    out[size_t(ReportColumn::Fraction)].assign(fraction.view());
    out[size_t(ReportColumn::TotalLost)].assign(lost.view());
    out[size_t(ReportColumn::Jitter)].assign(jitter.view());
}

// Only the SSRC is formatted; the other cells take the record's texts unchanged, and an empty item
// clears its cell.
void SourceTexts(const Source& source, SdesTexts& out) {
    const CSdesRecord& r = source.record;
    out[size_t(SdesColumn::Ssrc)].assign(HexText(source.ssrc).view());
    out[size_t(SdesColumn::Cname)] = r.cname;
    out[size_t(SdesColumn::Name)] = r.name;
    out[size_t(SdesColumn::Email)] = r.email;
    out[size_t(SdesColumn::Phone)] = r.phone;
    out[size_t(SdesColumn::Location)] = r.loc;
    out[size_t(SdesColumn::Tool)] = r.tool;
    out[size_t(SdesColumn::Note)] = r.note;
}

}  // namespace kestrine
