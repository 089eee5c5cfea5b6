/*
 * Keeps datasets in a vector indexed by id, with a map from name to id ordered by cstring::Less
 * beside it. add, rename and remove each update both structures so they stay in step. Lookups by
 * id go through entry, which throws err_invalid_id for an id outside the vector or a removed slot.
 * Data are an RCPtr to a DS1 or a DS2, told apart by dynamic_cast. save writes only live entries
 * and load adds them back through add and the import functions, so loaded ids continue from the
 * current size.
 */
#include "results/dataset_manager.h"

#include <iterator>

namespace tolvane {

namespace {

// Items of one stored dataset.
enum { ds_name = 0, ds_matrix = 1, ds_2d = 2 };

// Curly quotation marks in Mac Roman.
constexpr const char* lquote = "\xD2";
constexpr const char* rquote = "\xD3";

}  // namespace

DatasetError::DatasetError(const std::string& name, const std::string& reason)
    : std::runtime_error(std::string("Dataset ") + lquote + name + rquote + " " + reason) {}

// The columns are not checked here; import1D checks them before constructing.
DatasetManager::DS1::DS1(const matrix<float>& m, int xcol, int ycol) {
    x_.reserve(static_cast<std::size_t>(m.nrows()));
    y_.reserve(static_cast<std::size_t>(m.nrows()));
    for (int r = 0; r < m.nrows(); ++r) {
        x_.push_back(m[r][xcol]);
        y_.push_back(m[r][ycol]);
    }
}

const DatasetManager::DSEntry& DatasetManager::entry(int id) const {
    if (id < 0 || id >= size() || !entries_[static_cast<std::size_t>(id)].live)
        throw std::runtime_error(err_invalid_id);
    return entries_[static_cast<std::size_t>(id)];
}

DatasetManager::DSEntry& DatasetManager::entry(int id) {
    // Reuses the const lookup; casting the constness away is valid because this object is
    // non-const here.
    return const_cast<DSEntry&>(static_cast<const DatasetManager&>(*this).entry(id));
}

int DatasetManager::add(const std::string& name) {
    // The lookup uses the map's own comparison, so the check runs before any slot is appended.
    if (names_.count(name) != 0) throw std::runtime_error(err_name_exists);
    const int id = size();
    // The id is the new slot's index, and the map entry records the same id.
    entries_.push_back(DSEntry{true, name, {}});
    names_.emplace(name, id);
    return id;
}

void DatasetManager::rename(int id, const std::string& name) {
    DSEntry& e = entry(id);
    auto it = names_.find(name);
    // A name already held by this same id passes, which allows a change of letter case. The old
    // name is erased before emplace because emplace leaves an existing equal key in place.
    if (it != names_.end() && it->second != id) throw std::runtime_error(err_name_exists);
    names_.erase(e.name);
    e.name = name;
    names_.emplace(name, id);
}

void DatasetManager::remove(int id) {
    DSEntry& e = entry(id);
    names_.erase(e.name);
    // Resetting to a default DSEntry clears live, name and data but keeps the slot, so size() and
    // later ids do not shift.
    e = DSEntry{};
}

bool DatasetManager::exists(int id) const {
    return id >= 0 && id < size() && entries_[static_cast<std::size_t>(id)].live;
}

bool DatasetManager::is2D(int id) const {
    // A dataset without data has a null pointer and so is not 2D.
    return dynamic_cast<const DS2*>(entry(id).data.get()) != nullptr;
}

bool DatasetManager::hasData(int id) const { return static_cast<bool>(entry(id).data); }

int DatasetManager::find(const std::string& name) const {
    auto it = names_.find(name);
    return it == names_.end() ? -1 : it->second;
}

std::string DatasetManager::getName(int id) const {
    return exists(id) ? entry(id).name : std::string();
}

RCPtr<XYDataset> DatasetManager::getDataset(int id) const {
    const DSEntry& e = entry(id);
    // A dataset without data yields a fresh empty DS1, never null.
    if (!e.data) return RCPtr<XYDataset>(new DS1());
    auto* d = dynamic_cast<DS1*>(e.data.get());
    if (d == nullptr) throw std::runtime_error(err_not_1d);
    return RCPtr<XYDataset>(d);
}

RCPtr<XYZDataset> DatasetManager::getDataset2(int id) const {
    auto* d = dynamic_cast<DS2*>(entry(id).data.get());
    if (d == nullptr) throw std::runtime_error(err_not_2d);
    return RCPtr<XYZDataset>(d);
}

int DatasetManager::getPosition(int id) const {
    auto it = names_.find(entry(id).name);
    // The map distance counts the names before this one, in a linear walk over the map.
    return static_cast<int>(std::distance(names_.begin(), it));
}

void DatasetManager::import1D(int id, const matrix<float>& m, int xcol, int ycol) {
    DSEntry& e = entry(id);
    if (xcol < 0 || ycol < 0 || xcol >= m.ncols() || ycol >= m.ncols())
        throw std::out_of_range("dataset column outside the matrix");
    // Replaces any earlier data, one- or two-dimensional.
    e.data = RCPtr<RCObj>(new DS1(m, xcol, ycol));
}

void DatasetManager::import2D(int id, const matrix<float>& m) {
    entry(id).data = RCPtr<RCObj>(new DS2(m));
}

namespace {

// The n x 2 matrix of a one-dimensional dataset.
matrix<float> as_matrix(const XYDataset& d) {
    matrix<float> m(d.getN(), 2);
    for (int i = 0; i < d.getN(); ++i) {
        m[i][0] = static_cast<float>(d.getX(i));
        m[i][1] = static_cast<float>(d.getY(i));
    }
    return m;
}

}  // namespace

void DatasetManager::save(State::OutStream& s) const {
    int item = 0;
    for (const DSEntry& e : entries_) {
        if (!e.live) continue;
        // Items are numbered over live datasets only, so removed slots leave no gaps among the
        // stored items.
        State::OutStream d(s, item++);
        d.writeString(ds_name, e.name);
        // A dataset without data matches neither cast and stores only its name.
        if (auto* one = dynamic_cast<const DS1*>(e.data.get())) {
            d.writeFloatMatrix(ds_matrix, as_matrix(*one));
        } else if (auto* two = dynamic_cast<const DS2*>(e.data.get())) {
            d.writeFloatMatrix(ds_matrix, two->data());
            d.writeBool(ds_2d, true);
        }
        d.close();
    }
}

void DatasetManager::load(State::InStream& s) {
    const int n = s.count();
    for (int i = 0; i < n; ++i) {
        if (!s.has(i)) continue;
        State::InStream d(s, i);
        // add runs before the matrix is read, so an item with a missing or too small matrix still
        // gives a dataset without data; a repeated name throws out of load and keeps the datasets
        // added before it.
        const int id = add(d.readString(ds_name));
        matrix<float> m;
        if (!d.readFloatMatrix(ds_matrix, m)) continue;
        if (d.readBool(ds_2d, false)) {
            if (m.nrows() >= 2 && m.ncols() >= 2) import2D(id, m);
        } else if (m.ncols() >= 2) {
            // One-dimensional data take columns 0 and 1; further columns are dropped.
            import1D(id, m, 0, 1);
        }
    }
}

int DatasetManager::Enum::nextID() {
    // The iterators point into names_, so no name may be removed while an Enum walks them.
    if (it_ == end_) return -1;
    return (it_++)->second;
}

}  // namespace tolvane
