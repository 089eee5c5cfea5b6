/*
 * Tests the dataset manager's case-insensitive unique names, ids that are never reused, save and
 * load round trips that renumber, one- and two-dimensional data, stored matrices too small for
 * their shape, name-ordered enumeration and the error text format. The helpers put the manager's
 * record in sub-stream 14 of a root stream, so the tests that build raw bytes by hand write to
 * that same sub-stream. Each loaded dataset record holds field 0 for the name, field 1 for the
 * matrix and field 2 for the 2-D flag.
 */
#include "results/dataset_manager.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tolvane {
namespace {

// Cell (r, c) is base + 10r + c, so each value shows its own position. For example, with base
// -1.25, cell (2, 3) is -1.25 + 23, which the grid check expects.
matrix<float> make_matrix(int rows, int cols, float base) {
    matrix<float> m(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) m[r][c] = base + static_cast<float>(r * 10 + c);
    return m;
}

// The inner block closes and destroys the sub-stream before the root closes, so the sub-stream's
// bytes are complete before the root is finished.
std::string save_bytes(const DatasetManager& dm) {
    std::ostringstream os;
    State::OutStream root(os);
    {
        State::OutStream sub(root, 14);
        dm.save(sub);
        sub.close();
    }
    root.close();
    return os.str();
}

// Reads sub-stream 14, the same id that save_bytes writes.
void load_bytes(const std::string& bytes, DatasetManager& dm) {
    std::istringstream is(bytes);
    State::InStream root(is);
    State::InStream sub(root, 14);
    dm.load(sub);
}

// Returns an empty string when nothing throws, so a check against an expected message fails with a
// visible difference.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(DatasetManager, NamesAreUniqueInAnyCaseAndRenameKeepsTheId) {
    DatasetManager dm;
    const int id = dm.add("#data");
    EXPECT_EQ(error_of([&] { dm.add("#DATA"); }), "dataset name already exists");
    dm.rename(id, "#Data");
    EXPECT_EQ(dm.getName(id), "#Data");
    EXPECT_EQ(dm.find("#dAtA"), id);
    const int other = dm.add("#other");
    EXPECT_EQ(error_of([&] { dm.rename(other, "#DATA"); }), "dataset name already exists");
    dm.rename(other, "#fresh");
    EXPECT_EQ(dm.find("#other"), -1);
    EXPECT_EQ(dm.find("#FRESH"), other);
}

// "#a" gets id 0 and "#b" gets 1. After 0 is removed, "#c" still gets 2. Saving writes only the
// live datasets, so the reloaded manager holds them as 0 and 1.
TEST(DatasetManager, RemovedIdsAreNeverReusedAndSavingRenumbers) {
    DatasetManager dm;
    dm.add("#a");
    const int b = dm.add("#b");
    dm.import1D(b, make_matrix(3, 2, 0), 0, 1);
    dm.remove(0);
    EXPECT_FALSE(dm.exists(0));
    EXPECT_EQ(dm.find("#a"), -1);
    EXPECT_EQ(dm.getName(0), "");
    EXPECT_EQ(dm.find("#b"), 1);
    EXPECT_EQ(dm.add("#c"), 2);
    EXPECT_EQ(error_of([&] { dm.getDataset(0); }), "invalid dataset id");
    EXPECT_EQ(error_of([&] { dm.rename(7, "#x"); }), "invalid dataset id");

    DatasetManager back;
    load_bytes(save_bytes(dm), back);
    EXPECT_EQ(back.size(), 2);
    EXPECT_EQ(back.getName(0), "#b");
    EXPECT_EQ(back.getName(1), "#c");
}

TEST(DatasetManager, OneAndTwoDimensionalDataRoundTrip) {
    DatasetManager dm;
    const int one = dm.add("#points");
    // With x from column 2, point i has x = 0.5 + 10i + 2 and y = 0.5 + 10i.
    dm.import1D(one, make_matrix(5, 3, 0.5f), 2, 0);  // x from column 2, y from column 0
    const int two = dm.add("#grid");
    dm.import2D(two, make_matrix(3, 4, -1.25f));
    dm.add("#empty");

    DatasetManager back;
    load_bytes(save_bytes(dm), back);
    ASSERT_EQ(back.count(), 3);
    RCPtr<XYDataset> p = back.getDataset(back.find("#points"));
    ASSERT_EQ(p->getN(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p->getX(i), 0.5f + static_cast<float>(i * 10 + 2));
        EXPECT_EQ(p->getY(i), 0.5f + static_cast<float>(i * 10));
    }
    const int g = back.find("#grid");
    EXPECT_TRUE(back.is2D(g));
    RCPtr<XYZDataset> z = back.getDataset2(g);
    ASSERT_EQ(z->getM(), 3);
    ASSERT_EQ(z->getN(), 4);
    EXPECT_EQ(z->getZ(2, 3), -1.25f + 23.0f);
    EXPECT_EQ(error_of([&] { back.getDataset(g); }), "dataset is not 1D");
    EXPECT_EQ(error_of([&] { back.getDataset2(back.find("#points")); }), "dataset is not 2D");

    // A dataset without data is an empty one, never a null one, and stays without data.
    const int e = back.find("#empty");
    EXPECT_FALSE(back.hasData(e));
    RCPtr<XYDataset> empty = back.getDataset(e);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->getN(), 0);
    // Saving the loaded copy gives the original bytes, so a dataset without data is saved the same
    // way after a round trip.
    EXPECT_EQ(save_bytes(back), save_bytes(dm));
}

// Each row writes one dataset record by hand. One-dimensional data needs at least two columns, and
// two-dimensional data needs at least two rows and two columns. Zero rows with two columns still
// counts as data.
TEST(DatasetManager, StoredMatricesTooSmallForTheirShapeGiveDatasetsWithoutData) {
    struct Row {
        const char* name;
        int rows, cols;
        bool twoD;
        bool hasData;
    };
    const Row rows[] = {
        {"1-D with one column", 4, 1, false, false}, {"1-D with two columns", 4, 2, false, true},
        {"1-D without rows", 0, 2, false, true},     {"2-D of one row", 1, 5, true, false},
        {"2-D of one column", 5, 1, true, false},    {"2-D of 2 x 2", 2, 2, true, true},
    };
    for (const Row& r : rows) {
        std::ostringstream os;
        State::OutStream root(os);
        {
            State::OutStream list(root, 14);
            State::OutStream d(list, 0);
            d.writeString(0, "#x");
            d.writeFloatMatrix(1, make_matrix(r.rows, r.cols, 0));
            if (r.twoD) d.writeBool(2, true);
            d.close();
            list.close();
        }
        root.close();
        DatasetManager dm;
        load_bytes(os.str(), dm);
        EXPECT_EQ(dm.hasData(0), r.hasData) << r.name;
        if (!r.hasData) {
            EXPECT_EQ(dm.getDataset(0)->getN(), 0) << r.name;
        }
    }
}

// The second stored name differs only in case, so the load throws the same error that add gives.
TEST(DatasetManager, RepeatedStoredNameFailsTheLoad) {
    std::ostringstream os;
    State::OutStream root(os);
    {
        State::OutStream list(root, 14);
        for (int i = 0; i < 2; ++i) {
            State::OutStream d(list, i);
            d.writeString(0, i == 0 ? "#same" : "#SAME");
            d.close();
        }
        list.close();
    }
    root.close();
    DatasetManager dm;
    EXPECT_EQ(error_of([&] { load_bytes(os.str(), dm); }), "dataset name already exists");
}

// "#A" is added after "#b" but comes first, because the order ignores case. getPosition gives the
// index in that same order.
TEST(DatasetManager, EnumYieldsNameOrderAndPositionsFollowIt) {
    DatasetManager dm;
    const int b = dm.add("#b"), a = dm.add("#A"), c = dm.add("#c");
    DatasetManager::Enum en(dm);
    EXPECT_EQ(en.nextID(), a);
    EXPECT_EQ(en.nextID(), b);
    EXPECT_EQ(en.nextID(), c);
    EXPECT_EQ(en.nextID(), -1);
    EXPECT_EQ(dm.getPosition(a), 0);
    EXPECT_EQ(dm.getPosition(c), 2);
}

TEST(DatasetManager, ErrorMessagesNameTheDatasetInCurlyQuotes) {
    EXPECT_STREQ(DatasetError("#d", "not found").what(), "Dataset \xD2#d\xD3 not found");
}

}  // namespace
}  // namespace tolvane
