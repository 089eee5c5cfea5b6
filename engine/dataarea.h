// The layout of a model's data area: the one block of memory that holds every value during a run.
//
// The interpreter and the code generators address the same bytes, so the layout is described here
// once, as plain structs whose offsets the generators take with offsetof. On 64-bit hosts pointers
// are 8 bytes and every block is a multiple of 8 bytes, so that all doubles are aligned; on a
// 32-bit host the pointers take 4 bytes and the blocks follow the compact 4-byte layout.
//
// The area holds, in order: the run data (rdata), then one block per symbol in symbol order. A
// scalar's block is an sdata; an array's block is an adata header, one adim per dimension, then one
// adeqn per equation (the first slot's equations, then the second slot's), each followed by one
// aedim per dimension.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {

// What the entry points and the built-ins read about the step in progress.
struct rdata {
    double h = 0;              // size of the step in progress (0 during initialisation)
    double dt = 0;             // DT for fixed steps, DTMAX for variable ones (set by the run)
    double* deriv = nullptr;   // derivative vector being applied, null during initialisation
    std::int32_t counter = 0;  // element counter of the array equation being evaluated
    std::int32_t index[3] = {0, 0, 0};  // current first, second and third index
};

// The block of a scalar symbol.
struct sdata {
    double value;        // the current value
    double trial;        // the value at a trial state
    double param;        // the parameter value (parameters only)
    std::int32_t stoff;  // byte offset of the value in the state vector (reservoirs)
    std::int32_t unused;
};

// The header of an array symbol's block.
struct adata {
    double* values;      // element storage, null until the first initialisation
    double* trial;       // trial copy: values + element count
    std::int32_t bytes;  // byte size of one copy (element count x 8)
    std::int32_t base;   // minus the sum over dimensions of stride x lowest index
    std::int32_t stoff;  // byte offset of the first element in the state vector (reservoirs)
};

// One dimension of an array.
struct adim {
    std::int32_t count;   // element count
    std::int32_t lowest;  // lowest index
};

// One dimension of one array equation.
struct aedim {
    std::int32_t lo;    // the index of a single index, or the start of a range
    std::int32_t hi;    // the end of a range, exclusive once the storage is laid out
    std::int32_t dir;   // 0 single index, +1 ascending range, -1 descending range
    std::int32_t step;  // pointer change in bytes when this index advances after the inner loops
};

// One equation of an array.
struct adeqn {
    std::int32_t offset;  // byte offset of the first element the equation covers
    std::int32_t count;   // number of elements it covers
};

static_assert(sizeof(sdata) == 32);
static_assert(sizeof(adim) == 8 && sizeof(aedim) == 16 && sizeof(adeqn) == 8);
static_assert(sizeof(rdata) == 40 && offsetof(rdata, index) + 12 <= 40);
static_assert(sizeof(void*) == 4 || (sizeof(rdata) % 8 == 0 && sizeof(adata) % 8 == 0));

namespace data_layout {

// Where the first symbol block starts.
inline constexpr int first_block = static_cast<int>(sizeof(rdata));

// Bytes of a scalar's block.
inline constexpr int scalar_bytes = static_cast<int>(sizeof(sdata));

// Bytes of an array's block with ndim dimensions and neq equations.
constexpr int array_bytes(int ndim, int neq) {
    return static_cast<int>(sizeof(adata) + sizeof(adim) * ndim +
                            neq * (sizeof(adeqn) + sizeof(aedim) * ndim));
}

// Where the records of an array block start, from the start of the block.
constexpr int adim_at(int k) { return static_cast<int>(sizeof(adata) + sizeof(adim) * k); }
constexpr int adeqn_at(int ndim, int e) {
    return static_cast<int>(sizeof(adata) + sizeof(adim) * ndim +
                            e * (sizeof(adeqn) + sizeof(aedim) * ndim));
}
constexpr int aedim_at(int ndim, int e, int k) {
    return adeqn_at(ndim, e) + static_cast<int>(sizeof(adeqn) + sizeof(aedim) * k);
}

// Field offsets within their record, as displacements for generated code: struct_field. The run
// data starts the data area, so its offsets are also displacements from the area's start.
inline constexpr int rdata_h = static_cast<int>(offsetof(rdata, h));
inline constexpr int rdata_dt = static_cast<int>(offsetof(rdata, dt));
inline constexpr int rdata_deriv = static_cast<int>(offsetof(rdata, deriv));
inline constexpr int sdata_value = static_cast<int>(offsetof(sdata, value));
inline constexpr int sdata_trial = static_cast<int>(offsetof(sdata, trial));
inline constexpr int sdata_param = static_cast<int>(offsetof(sdata, param));
inline constexpr int sdata_stoff = static_cast<int>(offsetof(sdata, stoff));
inline constexpr int adata_values = static_cast<int>(offsetof(adata, values));
inline constexpr int adata_trial = static_cast<int>(offsetof(adata, trial));
inline constexpr int adata_bytes = static_cast<int>(offsetof(adata, bytes));
inline constexpr int adata_stoff = static_cast<int>(offsetof(adata, stoff));
inline constexpr int adim_count = static_cast<int>(offsetof(adim, count));
inline constexpr int adim_lowest = static_cast<int>(offsetof(adim, lowest));
inline constexpr int aedim_lo = static_cast<int>(offsetof(aedim, lo));
inline constexpr int aedim_hi = static_cast<int>(offsetof(aedim, hi));
inline constexpr int aedim_dir = static_cast<int>(offsetof(aedim, dir));
inline constexpr int aedim_step = static_cast<int>(offsetof(aedim, step));
inline constexpr int adeqn_offset = static_cast<int>(offsetof(adeqn, offset));
inline constexpr int adeqn_count = static_cast<int>(offsetof(adeqn, count));

// The most bytes the state vector may hold ("too many array elements" beyond): its byte offsets
// (stoff) are 32-bit, so the vector stays within the largest multiple of 8 below 2^31. Checked by
// the interpreted initialisation and by the glue after a generated one.
inline constexpr long long max_state_bytes = 0x7FFFFFF8LL;

// The number of indices a laid-out range walks (aedim with dir +1 or -1, hi exclusive): the end
// less the start, counted in the range's direction in unsigned 32-bit arithmetic, so that a range
// ending at the largest int does not overflow.
constexpr std::uint32_t range_length(const aedim& d) {
    return (static_cast<std::uint32_t>(d.hi) - static_cast<std::uint32_t>(d.lo)) *
           static_cast<std::uint32_t>(d.dir);
}

// p moved by a signed number of bytes (an aedim step). An element walk's pointer may step past the
// storage after the last element, where pointer arithmetic is undefined, so the address is
// computed as an integer.
inline double* step_by(double* p, std::int32_t bytes) {
    return reinterpret_cast<double*>(
        reinterpret_cast<std::uintptr_t>(p) +
        static_cast<std::uintptr_t>(static_cast<std::intptr_t>(bytes)));
}

}  // namespace data_layout

}  // namespace tolvane
