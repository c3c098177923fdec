// The spillover matrix of a crosstalk compensation (entry (i, k): the share of channel k's
// signal seen in channel i) as a plain value: what a dataset keeps, the session file stores
// and the calculations panel shows. Only the compensation inverts it, converting it where it
// does; the record of every dataset stays free of the linear-algebra headers, which the many
// files that see that record would otherwise parse.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace Tervane3 {

class SpilloverMatrix
{
public:
    SpilloverMatrix() = default;

    // rows x columns, every entry 0.
    SpilloverMatrix(std::size_t rows, std::size_t columns)
        : rowCount(rows), columnCount(columns), entries(rows * columns, 0.0)
    {
    }

    // Row by row: {{1, 0.1}, {0.2, 1}}. A row shorter than the longest is filled with 0.
    SpilloverMatrix(std::initializer_list<std::initializer_list<double>> rows)
    {
        std::size_t columns = 0;
        for (const auto& row : rows)
            columns = std::max(columns, row.size());
        *this = SpilloverMatrix(rows.size(), columns);
        std::size_t r = 0;
        for (const auto& row : rows) {
            std::copy(row.begin(), row.end(), entries.begin() + static_cast<std::ptrdiff_t>(r * columns));
            ++r;
        }
    }

    static SpilloverMatrix identity(std::size_t n)
    {
        SpilloverMatrix matrix(n, n);
        for (std::size_t i = 0; i < n; ++i)
            matrix(i, i) = 1.0;
        return matrix;
    }

    std::size_t rows() const { return rowCount; }
    std::size_t columns() const { return columnCount; }
    bool empty() const { return entries.empty(); }
    // The entries row by row.
    const std::vector<double>& values() const { return entries; }

    // No bounds check, as a matrix index in a tight loop expects.
    double operator()(std::size_t row, std::size_t column) const { return entries[row * columnCount + column]; }
    double& operator()(std::size_t row, std::size_t column) { return entries[row * columnCount + column]; }

    // 0 x 0.
    void clear()
    {
        rowCount = 0;
        columnCount = 0;
        entries.clear();
    }

    // The same shape and every entry equal (a NaN equals nothing).
    bool operator==(const SpilloverMatrix& other) const
    {
        return rowCount == other.rowCount && columnCount == other.columnCount && entries == other.entries;
    }
    bool operator!=(const SpilloverMatrix& other) const { return !(*this == other); }

private:
    std::size_t rowCount = 0;
    std::size_t columnCount = 0;
    std::vector<double> entries;
};

} // namespace Tervane3
