// SPDX-License-Identifier: Apache-2.0
// The default date rule of sorting. Narrow on purpose: a text that is not
// plainly a date must fall through to the text comparison, and only the forms
// below are plainly dates.
//   YYYY-MM-DD, YYYY-MM-DDThh:mm[:ss[.fff]], YYYY-MM-DD hh:mm[:ss[.fff]], hh:mm[:ss[.fff]]

#include <cstdint>
#include <string_view>

#include "listctrl/row_model.h"

namespace kestrine {
namespace {

// Turns a date, a time or both into a number of days since 30 December 1899, with the time of day
// as the fraction. ParseIsoDate tries a date first, with a time allowed after it, and tries a bare
// time from the start of the text only when no date was found. Both go through a small reader that
// steps along the text and reports whether each piece matched. A match counts only if it uses up
// the whole text.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}
    bool AtEnd() const { return m_pos == m_text.size(); }
    bool Take(char c) {
        if (AtEnd() || m_text[m_pos] != c) return false;
        ++m_pos;
        return true;
    }
    // Exactly `count` digits.
    bool Number(int count, int& value) {
        if (m_text.size() - m_pos < size_t(count)) return false;
        value = 0;
        for (int k = 0; k < count; ++k) {
            const char c = m_text[m_pos + size_t(k)];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        // The position moves only after all the digits have matched, so a failed call consumes
        // nothing.
        m_pos += size_t(count);
        return true;
    }
    // Digits after a decimal point, as a fraction of one.
    bool Fraction(double& value) {
        double scale = 0.1;
        const size_t from = m_pos;
        value = 0;
        while (!AtEnd() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            value += (m_text[m_pos++] - '0') * scale;
            scale /= 10;
        }
        return m_pos > from;
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days since 1 January 1970 of a proleptic Gregorian date.
int64_t DaysFromCivil(int y, int m, int d) {
    // January and February count as the end of the year before, which puts the leap day last.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the year from 1 March: 1 March gives 0 and 29 February gives 337 + 29 - 1 = 365.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 moves day 0 to 1 January 1970.
    return era * 146097 + doe - 719468;
}

bool ReadDate(Reader& r, double& days) {
    int y = 0, m = 0, d = 0;
    if (!r.Number(4, y) || !r.Take('-') || !r.Number(2, m) || !r.Take('-') || !r.Number(2, d)) return false;
    // The month is checked first because DaysInMonth uses it as an index.
    if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
    // 1 January 1900 gives 2.
    days = double(DaysFromCivil(y, m, d) - DaysFromCivil(1899, 12, 30));
    return true;
}

bool ReadTime(Reader& r, double& dayFraction) {
    int h = 0, min = 0, s = 0;
    double fraction = 0;
    if (!r.Number(2, h) || !r.Take(':') || !r.Number(2, min)) return false;
    if (r.Take(':')) {
        if (!r.Number(2, s)) return false;
        if (r.Take('.') && !r.Fraction(fraction)) return false;
    }
    if (h > 23 || min > 59 || s > 59) return false;
    // 12:00 gives 43200 / 86400 = 0.5.
    dayFraction = ((h * 60 + min) * 60 + s + fraction) / 86400.0;
    return true;
}

}  // namespace

bool ParseIsoDate(std::string_view text, double& moment) {
    // The shortest form, hh:mm, has five characters.
    if (text.size() < 5) return false;
    double days = 0, time = 0;
    Reader date(text);
    if (ReadDate(date, days)) {
        if (date.AtEnd()) {
            moment = days;
            return true;
        }
        if ((date.Take('T') || date.Take(' ')) && ReadTime(date, time) && date.AtEnd()) {
            moment = days + time;
            return true;
        }
        // A text that starts with a full date cannot also be a bare time.
        return false;
    }
    Reader timeOnly(text);
    if (ReadTime(timeOnly, time) && timeOnly.AtEnd()) {
        moment = time;
        return true;
    }
    return false;
}

}  // namespace kestrine
