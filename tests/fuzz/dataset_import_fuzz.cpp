// Reads arbitrary text as a dataset file, as the import does: either the reader refuses it with
// one of its messages, or it gives a table of at least two rows and two columns, which the import
// checks and stores, and whose stored form reads back the same.
#include "results/dataset_import.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

using namespace tolvane;

namespace {

// Aborts on a broken expectation, so the fuzzer reports the input that caused it.
void check(bool ok) {
    if (!ok) std::abort();
}

// Bitwise equality: identical NaNs compare equal, and 0.0 differs from -0.0, unlike ==.
bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Inputs over 1 << 18 bytes (256 KiB) are skipped.
    if (size > (1u << 18)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Every character of the name derived from the file must pass the dataset-name rule.
    for (char c : dataset_name_from_file(text))
        check(is_dataset_name_char(static_cast<unsigned char>(c)));

    std::istringstream in(text);
    matrix<float> m;
    try {
        read_matrix(in, m);
    } catch (const std::runtime_error& e) {
        const std::string w = e.what();
        check(w == import_text::not_square || w == import_text::too_small ||
              w == "too many values");
        return 0;
    }
    check(m.nrows() >= 2 && m.ncols() >= 2);

    DatasetManager dsm;
    // When check_import_1d raises no objection, the table is stored as a one-dimensional dataset
    // whose row count must match and whose X values must strictly increase.
    if (!check_import_1d(m, 1, 2)) {
        const int id = store_import(dsm, "#one", m, false, 0, 1);
        const RCPtr<XYDataset> d = dsm.getDataset(id);
        check(d->getN() == m.nrows());
        for (int i = 1; i < d->getN(); ++i) check(d->getX(i - 1) < d->getX(i));
    }
    if (!check_import_2d(m)) store_import(dsm, "#two", m, true, 0, 0);

    // The writer is closed and goes out of scope before os.str() reads the saved form.
    std::ostringstream os;
    {
        State::OutStream out(os);
        dsm.save(out);
        out.close();
    }
    std::istringstream is(os.str());
    State::InStream back(is);
    DatasetManager again;
    again.load(back);
    check(again.count() == dsm.count());
    for (const char* name : {"#one", "#two"}) {
        const int a = dsm.find(name), b = again.find(name);
        // Each name must be found in both managers or in neither.
        check((a < 0) == (b < 0));
        if (a < 0) continue;
        if (dsm.is2D(a)) {
            const RCPtr<XYZDataset> x = dsm.getDataset2(a), y = again.getDataset2(b);
            check(x->getM() == y->getM() && x->getN() == y->getN());
            for (int r = 0; r < x->getM(); ++r)
                for (int c = 0; c < x->getN(); ++c)
                    check(
                        same(static_cast<float>(x->getZ(r, c)), static_cast<float>(y->getZ(r, c))));
        } else {
            const RCPtr<XYDataset> x = dsm.getDataset(a), y = again.getDataset(b);
            check(x->getN() == y->getN());
            for (int i = 0; i < x->getN(); ++i)
                check(same(static_cast<float>(x->getX(i)), static_cast<float>(y->getX(i))) &&
                      same(static_cast<float>(x->getY(i)), static_cast<float>(y->getY(i))));
        }
    }
    return 0;
}
