// Sorting by the texts of one column. Each pair of texts is compared by the
// first rule that takes both: plain decimal integers, hexadecimal numbers,
// decimal numbers, dates, then plain text. Plain integers come first because
// the hexadecimal reading puts negative values after every positive one and
// reads every 64-bit counter past 32 bits as the same number; texts of digits
// alone order the same in both bases, so hexadecimal SSRCs keep their order.
// The rules do not form a consistent order over mixed texts, so the quicksort
// below is spelled out step by step: its pivot is a row, not a position, and
// the order it leaves equal and mixed texts in is the table's known behaviour.

#include <cstring>
#include <utility>

#include "listctrl/row_model.h"
#include "listctrl/text_numbers.h"

namespace kestrine {
namespace {

// What the rules read from one text, parsed once per sort rather than once per
// comparison; the comparisons give the same results either way.
struct SortKey {
    const std::string* text = nullptr;
    int64_t integer = 0;
    uint32_t hex = 0;
    double decimal = 0;
    double date = 0;
    bool isInteger = false;
    bool isHex = false;
    bool isDecimal = false;
    signed char dateState = 0;  // 0 not read yet, 1 a date, -1 not a date
};

class RowComparer {
public:
    RowComparer(const RowModel& rows, int column, const DateParser& dates) : m_dates(dates) {
        m_keys.resize(size_t(rows.rowCount()));
        for (int r = 0; r < rows.rowCount(); ++r) {
            SortKey& k = m_keys[size_t(r)];
            k.text = &rows.CellText(r, column);
            if (k.text->empty()) continue;
            k.isInteger = ReadPlainInt64(*k.text, k.integer);
            k.isHex = ReadHex32(*k.text, k.hex);
            k.isDecimal = ReadDecimal(*k.text, k.decimal);
        }
    }

    int operator()(int rowA, int rowB) {
        if (rowA == rowB) return 0;
        SortKey& a = m_keys[size_t(rowA)];
        SortKey& b = m_keys[size_t(rowB)];
        if (!a.text->empty() && !b.text->empty()) {
            if (a.isInteger && b.isInteger) return Sign(a.integer, b.integer);
            if (a.isHex && b.isHex) return Sign(a.hex, b.hex);
            if (a.isDecimal && b.isDecimal) return Sign(a.decimal, b.decimal);
            if (IsDate(a) && IsDate(b)) return Sign(a.date, b.date);
        }
        return CompareBytes(*a.text, *b.text);
    }

private:
    template <class T>
    static int Sign(T a, T b) {
        return a < b ? -1 : (b < a ? 1 : 0);
    }

    static int CompareBytes(const std::string& a, const std::string& b) {
        const size_t n = std::min(a.size(), b.size());
        const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;  // memcmp compares as unsigned bytes
        if (c != 0) return c < 0 ? -1 : 1;
        return Sign(a.size(), b.size());
    }

    bool IsDate(SortKey& k) {
        if (k.dateState == 0) k.dateState = m_dates(*k.text, k.date) ? 1 : -1;
        return k.dateState > 0;
    }

    const DateParser& m_dates;
    std::vector<SortKey> m_keys;
};

// Partition-exchange sort over a[lo..hi] with the middle element's row as the
// pivot. The two parts are independent, so the smaller one is sorted first by
// recursion and the larger one by the loop, which bounds the stack depth.
void QuickSort(std::vector<int>& a, int lo, int hi, bool ascending, RowComparer& compare) {
    while (lo < hi) {
        int i = lo;
        int j = hi;
        const int pivot = a[size_t((lo + hi) / 2)];
        do {
            if (ascending) {
                while (compare(a[size_t(i)], pivot) < 0) ++i;
                while (compare(a[size_t(j)], pivot) > 0) --j;
            } else {
                while (compare(a[size_t(i)], pivot) > 0) ++i;
                while (compare(a[size_t(j)], pivot) < 0) --j;
            }
            if (j < i) break;
            if (i != j) std::swap(a[size_t(i)], a[size_t(j)]);
            ++i;
            --j;
        } while (i <= j);
        if (j - lo < hi - i) {
            if (lo < j) QuickSort(a, lo, j, ascending, compare);
            lo = i;
        } else {
            if (i < hi) QuickSort(a, i, hi, ascending, compare);
            hi = j;
        }
    }
}

}  // namespace

void RowModel::SetDateParser(DateParser parser) { m_dateParser = std::move(parser); }

bool RowModel::SortByColumn(int column, bool ascending) {
    if (!ValidColumn(column)) return false;
    SetSortState(column, ascending);
    const int n = rowCount();
    if (n < 2) return true;

    const DateParser dates = m_dateParser ? m_dateParser : DateParser(ParseIsoDate);
    RowComparer compare(*this, column, dates);
    std::vector<int> order(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) order[size_t(r)] = r;

    // Separator rows keep their places; each stretch between them is sorted apart.
    int first = 0;
    while (first < n) {
        int last = first;
        while (last < n && !IsSeparatorRow(last, column)) ++last;
        if (last - 1 > first) QuickSort(order, first, last - 1, ascending, compare);
        first = last + 1;
    }

    bool moved = false;
    for (int r = 0; r < n && !moved; ++r) moved = order[size_t(r)] != r;
    if (moved) Rearrange(order);
    return true;
}

bool RowModel::IsSeparatorRow(int row, int column) const {
    return m_separatorText && CellText(row, column) == *m_separatorText;
}

}  // namespace kestrine
