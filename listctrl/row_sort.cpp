// SPDX-License-Identifier: Apache-2.0
// Sorting by the texts of one column. Each pair of texts is compared by the
// first rule that takes both: plain decimal integers, hexadecimal numbers,
// decimal numbers, dates, then plain text. Plain integers come first because
// the hexadecimal reading puts negative values after every positive one and
// reads every 64-bit counter past 32 bits as the same number; texts of digits
// alone order the same in both bases, so hexadecimal SSRCs keep their order.
// The rules do not form a consistent order over mixed texts, so the quicksort
// below is spelled out step by step: its pivot is a row, not a position, and
// the order it leaves equal and mixed texts in is the table's known behaviour.

#include <algorithm>
#include <bit>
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

// Partition-exchange sort with the middle element's row as the pivot. A peer
// chooses the texts of the SDES table, and the middle pivot alone lets it pick
// texts that split one row off at every partition, n^2 comparisons in all.
// So a partition whose smaller part holds less than an eighth of its range
// counts as lopsided, and a range that has been through more than 2*log2(n)
// of them on its way down is finished by heapsort, in n log n. The budget
// counts lopsided partitions rather than every level, as introsort does,
// because random tables often pass 2*log2(n) levels somewhere (a random
// middle pivot makes a tree about 3*log2(n) deep) and heapsort would then
// leave their equal texts in another order; lopsided splits come one in four
// at random and stay far below the budget, so every ordinary table keeps the
// quicksort's order, equal texts included.
class Sorter {
public:
    Sorter(std::vector<int>& a, bool ascending, RowComparer& compare)
        : m_a(a), m_ascending(ascending), m_compare(compare) {}

    void Sort(int lo, int hi) { QuickSort(lo, hi, 2 * std::bit_width(unsigned(hi - lo + 1)) - 2); }
    int heapsorts() const { return m_heapsorts; }

private:
    int& At(int i) { return m_a[size_t(i)]; }
    bool Before(int rowA, int rowB) {
        const int c = m_compare(rowA, rowB);
        return m_ascending ? c < 0 : c > 0;
    }

    // The two parts are independent, so the smaller one is sorted first by
    // recursion and the larger one by the loop, which bounds the stack depth.
    void QuickSort(int lo, int hi, int lopsidedLeft) {
        while (lo < hi) {
            if (lopsidedLeft < 0) {
                HeapSort(lo, hi);
                return;
            }
            int i = lo;
            int j = hi;
            Partition(i, j);
            if (std::min(j - lo + 1, hi - i + 1) < (hi - lo + 1) / 8) --lopsidedLeft;
            if (j - lo < hi - i) {
                if (lo < j) QuickSort(lo, j, lopsidedLeft);
                lo = i;
            } else {
                if (i < hi) QuickSort(i, hi, lopsidedLeft);
                hi = j;
            }
        }
    }

    // Leaves a[lo..j] not after the pivot and a[i..hi] not before it.
    void Partition(int& i, int& j) {
        const int pivot = At((i + j) / 2);
        do {
            if (m_ascending) {
                while (m_compare(At(i), pivot) < 0) ++i;
                while (m_compare(At(j), pivot) > 0) --j;
            } else {
                while (m_compare(At(i), pivot) > 0) ++i;
                while (m_compare(At(j), pivot) < 0) --j;
            }
            if (j < i) break;
            if (i != j) std::swap(At(i), At(j));
            ++i;
            --j;
        } while (i <= j);
    }

    void HeapSort(int lo, int hi) {
        ++m_heapsorts;
        const int n = hi - lo + 1;
        for (int root = n / 2 - 1; root >= 0; --root) SiftDown(lo, root, n);
        for (int last = n - 1; last > 0; --last) {
            std::swap(At(lo), At(lo + last));
            SiftDown(lo, 0, last);
        }
    }

    // A max-heap of `size` rows from a[lo], the latest in the sort order on top.
    void SiftDown(int lo, int root, int size) {
        for (int child = 2 * root + 1; child < size; child = 2 * root + 1) {
            if (child + 1 < size && Before(At(lo + child), At(lo + child + 1))) ++child;
            if (!Before(At(lo + root), At(lo + child))) return;
            std::swap(At(lo + root), At(lo + child));
            root = child;
        }
    }

    std::vector<int>& m_a;
    const bool m_ascending;
    RowComparer& m_compare;
    int m_heapsorts = 0;
};

}  // namespace

void RowModel::SetDateParser(DateParser parser) { m_dateParser = std::move(parser); }

bool RowModel::SortByColumn(int column, bool ascending) {
    if (!ValidColumn(column)) return false;
    SetSortState(column, ascending);
    m_sortHeapsorts = 0;
    const int n = rowCount();
    if (n < 2) return true;

    const DateParser dates = m_dateParser ? m_dateParser : DateParser(ParseIsoDate);
    RowComparer compare(*this, column, dates);
    std::vector<int> order(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) order[size_t(r)] = r;

    // Separator rows keep their places; each stretch between them is sorted apart.
    Sorter sorter(order, ascending, compare);
    int first = 0;
    while (first < n) {
        int last = first;
        while (last < n && !IsSeparatorRow(last, column)) ++last;
        if (last - 1 > first) sorter.Sort(first, last - 1);
        first = last + 1;
    }
    m_sortHeapsorts = sorter.heapsorts();

    bool moved = false;
    for (int r = 0; r < n && !moved; ++r) moved = order[size_t(r)] != r;
    if (moved) Rearrange(order);
    return true;
}

bool RowModel::IsSeparatorRow(int row, int column) const {
    return m_separatorText && CellText(row, column) == *m_separatorText;
}

}  // namespace kestrine
