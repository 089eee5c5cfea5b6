// A run's state values at every step, hashed: an observer that mixes the bytes of the reservoirs'
// values in table order into an FNV-1a hash each time the run polls it (right before each step),
// and once more when asked at the end.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/model.h"

namespace tolvane::test {

class state_hash : public model::notify {
public:
    explicit state_hash(model& m) : m_(m) {}
    bool operator()() override {
        mix();
        return false;
    }
    void mix() {
        for (int i = 0; i < m_.nsym(); ++i) {
            const symbol& s = m_.isym(i);
            if (!s.is_resv()) continue;
            for (int e = 0; e < s.get_size(); ++e) {
                const auto bits = std::bit_cast<std::uint64_t>(s.value_ptr()[e]);
                for (int k = 0; k < 8; ++k)
                    hash = (hash ^ ((bits >> (8 * k)) & 0xFF)) * 1099511628211u;
            }
        }
    }
    std::uint64_t hash = 14695981039346656037u;

private:
    model& m_;
};

}  // namespace tolvane::test
