/*
 * Checks how numeric text becomes a dataset. read_matrix turns a stream into a matrix of floats by
 * a line grammar, or throws one of the import_text messages. The dialog checks then test the
 * column numbers and that the chosen axis rises strictly. store_import puts the matrix into a
 * DatasetManager as a one- or two-dimensional dataset. The file also checks how file names become
 * dataset names and the wording of the import messages, with each grammar and error case a table
 * row run through one loop and named in its failure message.
 */
#include "results/dataset_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace tolvane {
namespace {

// Turns the matrix into nested vectors so EXPECT_EQ can compare and print whole tables; m[r]
// points at the first float of row r.
std::vector<std::vector<float>> rows_of(const matrix<float>& m) {
    std::vector<std::vector<float>> out;
    for (int r = 0; r < m.nrows(); ++r) out.emplace_back(m[r], m[r] + m.ncols());
    return out;
}

using Rows = std::vector<std::vector<float>>;

TEST(DatasetImport, FileGrammar) {
    struct Row {
        const char* name;
        std::string text;
        Rows expected;
    };
    // Each line gives one row of the numbers before the first thing that is not a number, and a
    // line with no number adds no row, as the header and comment lines show. A value past the
    // float range becomes an infinity, not an error.
    const Row rows[] = {
        {"header of two words, then pairs",
         "time, value\n0,1.5\n1,2.5\n2,3\n",
         {{0, 1.5f}, {1, 2.5f}, {2, 3}}},
        {"a word ends the line's values", "1 2 word 3\n4 5\n", {{1, 2}, {4, 5}}},
        {"blanks and tabs", "  1\t 2 \n3    4", {{1, 2}, {3, 4}}},
        {"CR LF line ends", "1,2\r\n3,4\r\n", {{1, 2}, {3, 4}}},
        {"CR line ends", "1,2\r3,4\r", {{1, 2}, {3, 4}}},
        {"signs", "+1 -2\n-3e2 +.5\n", {{1, -2}, {-300, 0.5f}}},
        {"a sign is a token of its own", "1 - 2\n3 -4\n", {{1, -2}, {3, -4}}},
        {"a sign without a number ends the values", "1 2 - x 7\n3 4\n", {{1, 2}, {3, 4}}},
        {"a blank field ends the values", "1,2,,9\n3,4\n", {{1, 2}, {3, 4}}},
        {"trailing text and comments", "1 2 ; note\n3 4 {x}\n", {{1, 2}, {3, 4}}},
        {"text lines between rows", "1 2\n# comment\n\nheader\n3 4\n", {{1, 2}, {3, 4}}},
        {"one separator after a number", "1, 2,\n3 ,4\n", {{1, 2}, {3, 4}}},
        {"values beyond the float range", "1e39 -1e39\n2 3\n", {{INFINITY, -INFINITY}, {2, 3}}},
        {"no line end at the end", "1 2\n3 4", {{1, 2}, {3, 4}}},
    };
    for (const Row& row : rows) {
        std::istringstream in(row.text);
        matrix<float> m;
        read_matrix(in, m);
        EXPECT_EQ(rows_of(m), row.expected) << row.name;
    }
}

TEST(DatasetImport, FileErrors) {
    struct Row {
        const char* name;
        std::string text;
        // Held by reference to the import_text messages, which are compared by text with what the
        // exception carries.
        const std::string& message;
    };
    // Rows of unequal length are not square; fewer than two rows or two columns is too small, and
    // so is an empty stream or one without numbers.
    const Row rows[] = {
        {"rows of 3 and 2 values", "1 2 3\n4 5\n", import_text::not_square},
        {"a single row", "1 2 3 4\n", import_text::too_small},
        {"a single column", "1\n2\n3\n", import_text::too_small},
        {"no numbers at all", "just words\n", import_text::too_small},
        {"empty", "", import_text::too_small},
    };
    for (const Row& row : rows) {
        std::istringstream in(row.text);
        matrix<float> m;
        try {
            read_matrix(in, m);
            ADD_FAILURE() << row.name << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), row.message) << row.name;
        }
    }
}

TEST(DatasetImport, NamesFromFileNames) {
    // Letters, digits, _, $, @ and the high bytes shown are kept; spaces, brackets, dots, commas
    // and # are dropped.
    EXPECT_EQ(dataset_name_from_file("run 2 (final).txt"), "run2finaltxt");
    EXPECT_EQ(dataset_name_from_file("data_1.csv"), "data_1csv");
    EXPECT_EQ(dataset_name_from_file("\x8E"
                                     "t\xE9.dat"),
              "\x8Et\xE9"
              "dat");  // Mac Roman letters stay
    EXPECT_EQ(dataset_name_from_file("#$@.,"), "$@");
    EXPECT_TRUE(is_dataset_name_char('7'));
    EXPECT_FALSE(is_dataset_name_char('-'));
    EXPECT_FALSE(is_dataset_name_char(0xC9));  // the range operator
}

// The column count comes from the first row, so the rows given must be non-empty and all of one
// length.
matrix<float> of(const Rows& rows) {
    matrix<float> m(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c) m[static_cast<int>(r)][c] = rows[r][c];
    return m;
}

TEST(DatasetImport, DialogChecks) {
    // Columns counted from 1 hold 0 1 1 2, 5 6 7 8 and 1 1 2 3. X = 1 fails because a repeated
    // value counts as not increasing, while X = 2 passes; the same column for both is reported on
    // the Y field.
    const matrix<float> m = of({{0, 5, 1}, {1, 6, 1}, {1, 7, 2}, {2, 8, 3}});
    struct Row {
        const char* name;
        double x, y;
        ImportField field;
        std::string message;
    };
    // Column numbers come as doubles, and 1e300, far past the int range, is still reported as out
    // of range rather than passing.
    const Row rows[] = {
        {"X column 0", 0, 2, ImportField::x_column, "X column must be between 1 and 3"},
        {"X column past the end", 4, 2, ImportField::x_column, "X column must be between 1 and 3"},
        {"Y column past the end", 2, 4, ImportField::y_column, "Y column must be between 1 and 3"},
        {"the same column", 1, 1, ImportField::y_column, "X and Y columns must be different"},
        {"X column 0, 1, 1, 2", 1, 2, ImportField::x_column,
         "X column data are not monotonically increasing"},
        {"X column that increases", 2, 1, ImportField::none, ""},
        {"huge column number", 1e300, 1, ImportField::x_column, "X column must be between 1 and 3"},
    };
    for (const Row& row : rows) {
        const std::optional<ImportProblem> p = check_import_1d(m, row.x, row.y);
        if (row.message.empty()) {
            EXPECT_FALSE(p) << row.name;
            continue;
        }
        ASSERT_TRUE(p) << row.name;
        EXPECT_EQ(p->field, row.field) << row.name;
        EXPECT_EQ(p->message, row.message) << row.name;
    }

    // The first column below the corner is X and the first row after it is Y, and each must rise
    // strictly.
    EXPECT_FALSE(check_import_2d(of({{0, 1, 2}, {1, 5, 6}, {2, 7, 8}})));
    EXPECT_EQ(check_import_2d(of({{0, 1, 2}, {2, 5, 6}, {2, 7, 8}}))->message,
              "X data in first column are not monotonically increasing");
    EXPECT_EQ(check_import_2d(of({{0, 3, 2}, {1, 5, 6}, {2, 7, 8}}))->message,
              "Y data in first row are not monotonically increasing");
    // The corner is neither axis.
    EXPECT_FALSE(check_import_2d(of({{99, 1, 2}, {1, 5, 6}, {2, 7, 8}})));
}

TEST(DatasetImport, ReplacingKeepsTheIdAndTakesTheNewSpelling) {
    DatasetManager dsm;
    const int other = dsm.add("#other");
    // After the matrix come the 2D flag and the X and Y columns, counted from 0 here; the second
    // dataset added gets id 1.
    const int id = store_import(dsm, "#data", of({{0, 1}, {1, 2}}), false, 0, 1);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(dataset_item_text(dsm, id), "#data (2 points)");
    // The same name in another case: the dataset keeps its id and takes the new data and spelling.
    const int again = store_import(dsm, "#DATA", of({{0, 1, 2}, {1, 3, 4}, {2, 5, 6}}), true, 0, 0);
    EXPECT_EQ(again, id);
    EXPECT_EQ(dsm.getName(id), "#DATA");
    EXPECT_TRUE(dsm.is2D(id));
    EXPECT_EQ(dataset_item_text(dsm, id), "#DATA [3x3]");
    // Columns in another order.
    const int third = store_import(dsm, "#swapped", of({{0, 10}, {1, 20}, {2, 30}}), false, 1, 0);
    EXPECT_EQ(dsm.getDataset(third)->getX(2), 30);
    EXPECT_EQ(dsm.getDataset(third)->getY(2), 2);
    EXPECT_EQ(dsm.getName(other), "#other");
    // An id that names no dataset gives an empty item text.
    EXPECT_EQ(dataset_item_text(dsm, 99), "");
}

TEST(DatasetImport, Texts) {
    // Each text puts the file or dataset name between the same pair of bytes.
    EXPECT_EQ(import_text::error_importing("a.txt"),
              "Error importing \xD2"
              "a.txt\xD3");
    EXPECT_EQ(import_text::replace_question("#d"), "Replace existing dataset \xD2#d\xD3?");
    EXPECT_EQ(import_text::already_exists("#d"), "Dataset \xD2#d\xD3 already exists");
    EXPECT_EQ(import_text::remove_question("#d"), "Are you sure you want to remove \xD2#d\xD3?");
    EXPECT_EQ(import_text::matrix_size(3, 2), "3 rows, 2 columns");
}

}  // namespace
}  // namespace tolvane
