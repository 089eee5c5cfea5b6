#include "engine/array.h"

#include <gtest/gtest.h>

#include <utility>

namespace tolvane {
namespace {

TEST(Array, AllocReplacesTheBlock) {
    array<int> a;
    EXPECT_EQ(static_cast<int*>(a), nullptr);
    int* p = a.alloc(4);
    EXPECT_EQ(&a, p);
    for (int i = 0; i < 4; ++i) a[i] = i * i;
    EXPECT_EQ(a[3], 9);
    EXPECT_EQ(static_cast<int*>(a)[2], 4);
    a.alloc(100);
    a[99] = 1;  // a fresh block of the new size (ASan checks the bounds)
    const array<int>& ca = a;
    EXPECT_EQ(ca[99], 1);
}

TEST(Array, MoveTransfersOwnership) {
    array<double> a(3);
    double* p = &a;
    array<double> b(std::move(a));
    EXPECT_EQ(&b, p);
    EXPECT_EQ(&a, nullptr);
    array<double> c(2);
    c = std::move(b);
    EXPECT_EQ(&c, p);
}

}  // namespace
}  // namespace tolvane
