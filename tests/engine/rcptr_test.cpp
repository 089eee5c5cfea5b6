#include "engine/rcptr.h"

#include <gtest/gtest.h>

#include "engine/dataset.h"

namespace tolvane {
namespace {

// Counts deletions so that a double or missing delete shows.
struct Counted : RCObj {
    explicit Counted(int* deaths) : deaths(deaths) {}
    ~Counted() override { ++*deaths; }
    int* deaths;
};

struct Derived : Counted {
    using Counted::Counted;
    int value = 7;
};

TEST(RCPtr, CountsAndDeletesOnce) {
    int deaths = 0;
    auto* obj = new Counted(&deaths);
    {
        RCPtr<Counted> a(obj);
        EXPECT_EQ(a.refs(), 1);
        {
            RCPtr<Counted> b(a);
            RCPtr<Counted> c;
            c = b;
            EXPECT_EQ(a.refs(), 3);
            EXPECT_TRUE(a == c);
        }
        EXPECT_EQ(a.refs(), 1);
        EXPECT_EQ(deaths, 0);
        a.clear();
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(a.get(), nullptr);
        EXPECT_EQ(a.refs(), 0);
    }
    EXPECT_EQ(deaths, 1);  // the cleared pointer's destructor releases nothing
}

TEST(RCPtr, SelfAssignmentKeepsTheObject) {
    int deaths = 0;
    RCPtr<Counted> a(new Counted(&deaths));
    RCPtr<Counted>& alias = a;
    a = alias;
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(a.refs(), 1);
    RCBase& base = a;
    base = a;
    EXPECT_EQ(a.refs(), 1);
    a = RCPtr<Counted>();
    EXPECT_EQ(deaths, 1);
}

// The old object may own the only other reference to the new one: the new one must be counted
// before the old one is released.
TEST(RCPtr, AssignFromReferenceOwnedByOldObject) {
    struct Holder : RCObj {
        RCPtr<RCObj> inner;
    };
    int deaths = 0;
    auto* holder = new Holder;
    holder->inner = RCPtr<RCObj>(new Counted(&deaths));
    RCPtr<RCObj> p(holder);
    p = holder->inner;  // releases holder, whose member held the new object
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(p.refs(), 1);
    p.clear();
    EXPECT_EQ(deaths, 1);

    // The same through the untyped base.
    auto* holder2 = new Holder;
    holder2->inner = RCPtr<RCObj>(new Counted(&deaths));
    RCBase b(holder2);
    b = holder2->inner;
    EXPECT_EQ(b.refs(), 1);
    b.clear();
    EXPECT_EQ(deaths, 2);
}

TEST(RCPtr, NullAndEquality) {
    RCPtr<Counted> a, b;
    EXPECT_EQ(a.refs(), 0);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a);
    a.clear();
    int deaths = 0;
    RCPtr<Counted> c(new Counted(&deaths));
    EXPECT_FALSE(a == c);
    EXPECT_TRUE(c);
}

TEST(RCPtr, ConvertsToBaseAndSharesTheCount) {
    int deaths = 0;
    RCPtr<Derived> d(new Derived(&deaths));
    RCPtr<Counted> c(d);
    EXPECT_EQ(d.refs(), 2);
    EXPECT_TRUE(c == d);
    RCPtr<RCObj> o;
    o = d;
    EXPECT_EQ(o.refs(), 3);
    EXPECT_EQ(d->value, 7);
    d.clear();
    c.clear();
    EXPECT_EQ(deaths, 0);
    o.clear();
    EXPECT_EQ(deaths, 1);
}

TEST(RCObj, CopyStartsUncounted) {
    int deaths = 0;
    RCPtr<Counted> a(new Counted(&deaths));
    RCPtr<Counted> b(a);
    auto* copy = new Counted(*a);
    RCPtr<Counted> c(copy);
    EXPECT_EQ(c.refs(), 1);
    *copy = *a;  // assignment leaves the target's count alone
    EXPECT_EQ(c.refs(), 1);
    EXPECT_EQ(a.refs(), 2);
}

// A dataset held through its interface is deleted through the virtual destructor.
TEST(RCPtr, DatasetThroughInterface) {
    struct Line : XYDataset {
        explicit Line(int* deaths) : deaths(deaths) {}
        ~Line() override { ++*deaths; }
        int getN() const override { return 3; }
        double getX(int i) const override { return i; }
        double getY(int i) const override { return 2.0 * i; }
        int* deaths;
    };
    int deaths = 0;
    {
        RCPtr<XYDataset> ds(new Line(&deaths));
        EXPECT_EQ(ds->getN(), 3);
        EXPECT_EQ(ds->getY(2), 4.0);
    }
    EXPECT_EQ(deaths, 1);
}

}  // namespace
}  // namespace tolvane
