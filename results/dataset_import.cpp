/*
 * Turns a text file of numbers into a float matrix, checks the chosen layout, stores the result in
 * a DatasetManager and builds the texts the import windows show. read_matrix collects each line's
 * leading numbers into one flat vector. It copies them into the matrix only after the whole file
 * is read and its size checked. The check functions test that the chosen axis increases strictly.
 * store_import reuses an existing dataset's id or adds a new one, then imports without repeating
 * those checks.
 */
#include "results/dataset_import.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/token.h"

namespace tolvane {

namespace {

constexpr const char* lquote = "\xD2";
constexpr const char* rquote = "\xD3";

std::string quoted(const std::string& name) { return lquote + name + rquote; }

// A double as a float; values beyond the float range become infinities (a plain conversion would
// be undefined for them).
float to_float(double v) {
    // An infinite double also maps to the matching float infinity here; a NaN fails both tests and
    // passes through the cast unchanged.
    if (v > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (v < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// Whether the first column (column true) or the first row increases strictly, comparing each
// element from from+1 onward with the one before; with from 1 the corner element 0 is never
// compared, and an equal pair or a NaN fails.
bool increasing(const matrix<float>& m, bool column, int from) {
    const int n = column ? m.nrows() : m.ncols();
    for (int i = from + 1; i < n; ++i) {
        const float a = column ? m[i - 1][0] : m[0][i - 1];
        const float b = column ? m[i][0] : m[0][i];
        if (!(a < b)) return false;
    }
    return true;
}

}  // namespace

std::string import_text::x_range(int columns) {
    return "X column must be between 1 and " + std::to_string(columns);
}
std::string import_text::y_range(int columns) {
    return "Y column must be between 1 and " + std::to_string(columns);
}
std::string import_text::error_importing(const std::string& f) {
    return "Error importing " + quoted(f);
}
std::string import_text::replace_question(const std::string& n) {
    return "Replace existing dataset " + quoted(n) + "?";
}
std::string import_text::already_exists(const std::string& n) {
    return "Dataset " + quoted(n) + " already exists";
}
std::string import_text::remove_question(const std::string& n) {
    return "Are you sure you want to remove " + quoted(n) + "?";
}
std::string import_text::matrix_size(int rows, int columns) {
    return std::to_string(rows) + " rows, " + std::to_string(columns) + " columns";
}

void read_matrix(std::istream& in, matrix<float>& out) {
    tokenizer t(in, tokenizer::f_lines | tokenizer::f_lenient | tokenizer::f_no_comments);
    std::vector<float> cells, row;
    std::size_t cols = 0;
    int rows = 0;
    // Closes the current row. An empty row, from a line without leading numbers, is dropped. The
    // first real row fixes the column count, and a later row of another length throws. The guard
    // keeps (rows + 1) x cols within INT_MAX, so the sizes below fit an int; with 3 columns, at
    // most INT_MAX / 3 rows are accepted.
    auto end_row = [&] {
        if (row.empty()) return;
        if (rows == 0) cols = row.size();
        if (row.size() != cols) throw std::runtime_error(import_text::not_square);
        if (rows == INT_MAX ||
            cols > static_cast<std::size_t>(INT_MAX) / static_cast<std::size_t>(rows + 1))
            throw std::runtime_error("too many values");
        cells.insert(cells.end(), row.begin(), row.end());
        ++rows;
        row.clear();
    };
    for (;;) {
        const token::kind_t k = t[0].kind;
        const bool sign = k == token::plus || k == token::minus;
        // A sign counts only when a number follows it, so "-3" gives -3 while a lone "-" ends the
        // line's values; sign and number are flushed together.
        if (k == token::number || (sign && t[1].kind == token::number)) {
            double v = sign ? t[1].value : t[0].value;
            if (k == token::minus) v = -v;
            t.flush(sign ? 2 : 1);
            row.push_back(to_float(v));
            // One list separator after a number is skipped, so "1, 2, 3" and "1 2 3" give the same
            // row; a second separator in a row ends the values.
            if (t[0].kind == token::listsep) t.flush(1);
            continue;
        }
        // Anything else ends the line's values; the rest of the line is skipped.
        end_row();
        while (t[0].kind != token::eol && t[0].kind != token::eof) t.flush(1);
        // The last row was already closed by end_row above, so a file without a final line end
        // keeps it.
        if (t[0].kind == token::eof) break;
        t.flush(1);
    }
    // Header and text lines leave rows unchanged, so a file of text alone fails here.
    if (rows < 2 || cols < 2) throw std::runtime_error(import_text::too_small);
    out.init(rows, static_cast<int>(cols));
    for (int r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c)
            out[r][c] = cells[static_cast<std::size_t>(r) * cols + c];
}

bool is_dataset_name_char(unsigned char c) {
    return tokenizer::isident(c) || tokenizer::isdigit(c);
}

std::string dataset_name_from_file(const std::string& fileName) {
    std::string out;
    for (char c : fileName)
        if (is_dataset_name_char(static_cast<unsigned char>(c))) out += c;
    return out;
}

// x and y arrive as typed doubles: 1 <= x < n + 1 admits fractions, which the cast below
// truncates, so 2.7 with 3 columns means column index 1; NaN fails the test.
std::optional<ImportProblem> check_import_1d(const matrix<float>& m, double x, double y) {
    const int n = m.ncols();
    if (!(x >= 1 && x < n + 1.0))
        return ImportProblem{ImportField::x_column, import_text::x_range(n)};
    if (!(y >= 1 && y < n + 1.0))
        return ImportProblem{ImportField::y_column, import_text::y_range(n)};
    const int xc = static_cast<int>(x) - 1, yc = static_cast<int>(y) - 1;
    if (xc == yc) return ImportProblem{ImportField::y_column, import_text::columns_same};
    // The X column must increase strictly over all rows; an equal pair or a NaN stops the import.
    for (int r = 1; r < m.nrows(); ++r)
        if (!(m[r - 1][xc] < m[r][xc]))
            return ImportProblem{ImportField::x_column, import_text::x_not_increasing};
    return std::nullopt;
}

std::optional<ImportProblem> check_import_2d(const matrix<float>& m) {
    if (!increasing(m, true, 1))
        return ImportProblem{ImportField::none, import_text::first_column_not_increasing};
    if (!increasing(m, false, 1))
        return ImportProblem{ImportField::none, import_text::first_row_not_increasing};
    return std::nullopt;
}

int store_import(DatasetManager& dsm, const std::string& name, const matrix<float>& m, bool twoD,
                 int xcol, int ycol) {
    // find ignores letter case, so importing "#Data" over "#data" keeps the id and takes the new
    // spelling; rename accepts a name held by the same id.
    int id = dsm.find(name);
    if (id >= 0)
        dsm.rename(id, name);
    else
        id = dsm.add(name);
    if (twoD)
        dsm.import2D(id, m);
    else
        dsm.import1D(id, m, xcol, ycol);
    return id;
}

std::string dataset_item_text(const DatasetManager& dsm, int id) {
    // An id that no longer exists gives an empty text instead of throwing.
    if (!dsm.exists(id)) return {};
    std::string s = dsm.getName(id);
    if (dsm.is2D(id)) {
        const RCPtr<XYZDataset> d = dsm.getDataset2(id);
        // The sizes are the whole matrix's rows and columns, axis row and column included, so a 3
        // x 4 file shows [3x4].
        return s + " [" + std::to_string(d->getM()) + "x" + std::to_string(d->getN()) + "]";
    }
    return s + " (" + std::to_string(dsm.getDataset(id)->getN()) + " points)";
}

}  // namespace tolvane
