// Datasets from text files of numbers: the file grammar, the name a file proposes, the checks of
// the import dialog and the storing of the imported data, and the texts of the import, rename and
// datasets windows. The dialogs themselves are in the application (app/windows/dataset_dialogs.h).
//
// A file is read with the equation language's tokenizer (line ends as tokens, lenient about other
// characters, no comments; decimal point "." and list separator ","). Each line gives a row: its
// numbers, each optionally signed, up to the first token that is not a number (a list separator
// after a number is skipped); the rest of the line is ignored. Lines that begin with something
// else (headers, text) give no row. Every row must be as long as the first, and there must be at
// least two rows and two columns.
#pragma once

#include <istream>
#include <optional>
#include <string>

#include "engine/matrix.h"
#include "results/dataset_manager.h"

namespace tolvane {

namespace import_text {
inline const std::string not_square = "array is not square";
inline const std::string too_small = "file must contain at least two rows and two columns of data";
inline const std::string x_not_increasing = "X column data are not monotonically increasing";
inline const std::string columns_same = "X and Y columns must be different";
inline const std::string first_column_not_increasing =
    "X data in first column are not monotonically increasing";
inline const std::string first_row_not_increasing =
    "Y data in first row are not monotonically increasing";
// "X column must be between 1 and " + columns, and the same for Y.
std::string x_range(int columns);
std::string y_range(int columns);
// "Error importing “" + file name + "”"
std::string error_importing(const std::string& fileName);
// "Replace existing dataset “" + name + "”?"
std::string replace_question(const std::string& name);
// "Dataset “" + name + "” already exists"
std::string already_exists(const std::string& name);
// "Are you sure you want to remove “" + name + "”?"
std::string remove_question(const std::string& name);
// rows + " rows, " + columns + " columns"
std::string matrix_size(int rows, int columns);
}  // namespace import_text

// Reads a file of numbers (values beyond the float range become infinities). Throws
// std::runtime_error with import_text::not_square or too_small, and the stream's own failures.
void read_matrix(std::istream& in, matrix<float>& out);

// A character that may follow the "#" of a dataset name: an identifier character or a digit.
bool is_dataset_name_char(unsigned char c);
// The name a file proposes (without "#"): its name's identifier characters and digits.
std::string dataset_name_from_file(const std::string& fileName);

// Where an import dialog shows a problem.
enum class ImportField { none, x_column, y_column };
struct ImportProblem {
    ImportField field;
    std::string message;
};
// The checks of a one-dimensional import of columns x and y (counting from 1, as typed).
std::optional<ImportProblem> check_import_1d(const matrix<float>& m, double x, double y);
// The checks of a two-dimensional import: the first column (from the second row) and the first row
// (from the second column) must increase.
std::optional<ImportProblem> check_import_2d(const matrix<float>& m);

// Stores checked data under `name` ("#" included): a dataset of that name in any letter case gets
// this spelling and the new data under its own id; otherwise a new dataset is added. Columns
// count from 0. Returns the id.
int store_import(DatasetManager& dsm, const std::string& name, const matrix<float>& m, bool twoD,
                 int xcol, int ycol);

// The text of a dataset in the datasets window: its name and " (n points)" or " [rows x cols]".
std::string dataset_item_text(const DatasetManager& dsm, int id);

}  // namespace tolvane
