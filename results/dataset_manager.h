// The named datasets of one model document: the table that models look datasets up in by name,
// that graph windows plot and the curve fit compares with, and its stored form in the model file.
//
// Ids are indexes into the table. A new dataset takes the next index; a removed one keeps its slot
// (without name or data), so an id is never given twice while the document is open. Names are
// unique without regard to letter case. A dataset is one-dimensional (points x, y), two-dimensional
// (a matrix whose row 0 and column 0 hold the axes), or has no data yet; one without data reads as
// an empty one-dimensional dataset, never as a null one.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/state_stream.h"
#include "engine/cstring.h"
#include "engine/dataset.h"
#include "engine/matrix.h"
#include "engine/rcptr.h"

namespace tolvane {

// A dataset a model asked for by name that is missing or of the wrong shape: the message is
// "Dataset “name” " followed by the reason (Mac Roman curly quotes).
class DatasetError : public std::runtime_error {
public:
    DatasetError(const std::string& name, const std::string& reason);
};

class DatasetManager {
public:
    // A one-dimensional dataset: n points of float (x, y).
    class DS1 : public XYDataset {
    public:
        DS1() = default;
        // The rows of m, x from column xcol and y from column ycol (both checked by the caller).
        DS1(const matrix<float>& m, int xcol, int ycol);
        int getN() const override { return static_cast<int>(x_.size()); }
        double getX(int i) const override { return x_[static_cast<std::size_t>(i)]; }
        double getY(int i) const override { return y_[static_cast<std::size_t>(i)]; }

    private:
        std::vector<float> x_, y_;
    };

    // A two-dimensional dataset: an unchanged copy of the imported matrix, first row and column
    // included.
    class DS2 : public XYZDataset {
    public:
        explicit DS2(const matrix<float>& m) : m_(m) {}
        int getM() const override { return m_.nrows(); }
        int getN() const override { return m_.ncols(); }
        double getZ(int r, int c) const override { return m_[r][c]; }
        const matrix<float>& data() const { return m_; }

    private:
        matrix<float> m_;
    };

    // Runtime errors of the table (their texts are the messages).
    static constexpr const char* err_name_exists = "dataset name already exists";
    static constexpr const char* err_invalid_id = "invalid dataset id";
    static constexpr const char* err_not_1d = "dataset is not 1D";
    static constexpr const char* err_not_2d = "dataset is not 2D";

    // A new dataset without data; its id. Fails with err_name_exists when the name is taken in any
    // letter case.
    int add(const std::string& name);
    // A name that differs only in letter case replaces the spelling; another must be free.
    void rename(int id, const std::string& name);
    // Drops name and data; the id is not given again.
    void remove(int id);

    // The id is within the table and not removed.
    bool exists(int id) const;
    bool is2D(int id) const;
    // The dataset has imported data.
    bool hasData(int id) const;
    // The id of a name in any letter case, or -1.
    int find(const std::string& name) const;
    // The name; "" when the id does not exist.
    std::string getName(int id) const;

    // The one-dimensional view (an empty one for a dataset without data); err_not_1d for a matrix.
    RCPtr<XYDataset> getDataset(int id) const;
    // The two-dimensional view; err_not_2d otherwise.
    RCPtr<XYZDataset> getDataset2(int id) const;
    // The number of names before this one in name order (its row in the datasets window).
    int getPosition(int id) const;

    // The entry's data become the matrix's rows, x from column xcol and y from ycol; a column
    // outside the matrix throws std::out_of_range.
    void import1D(int id, const matrix<float>& m, int xcol, int ycol);
    void import2D(int id, const matrix<float>& m);

    // Every dataset that exists, in id order, as list items 0, 1, 2 ... {0 name, 1 matrix (n x 2
    // for 1-D), 2 true for 2-D}. A dataset without data has no item 1.
    void save(State::OutStream& s) const;
    // Adds the stored datasets (ids anew from the current size); a repeated name fails with
    // err_name_exists. A 1-D matrix of fewer than two columns, or a 2-D one smaller than 2 x 2,
    // gives a dataset without data.
    void load(State::InStream& s);

    // Number of table entries (removed ones included): ids run from 0 below it.
    int size() const { return static_cast<int>(entries_.size()); }
    // Number of datasets that exist.
    int count() const { return static_cast<int>(names_.size()); }

    // The ids in name order, then -1.
    class Enum {
    public:
        explicit Enum(const DatasetManager& m) : it_(m.names_.begin()), end_(m.names_.end()) {}
        int nextID();

    private:
        std::map<std::string, int, cstring::Less>::const_iterator it_, end_;
    };

private:
    struct DSEntry {
        bool live = false;
        std::string name;
        RCPtr<RCObj> data;  // a DS1, a DS2, or null before an import
    };
    const DSEntry& entry(int id) const;
    DSEntry& entry(int id);

    std::map<std::string, int, cstring::Less> names_;
    std::vector<DSEntry> entries_;
};

}  // namespace tolvane
