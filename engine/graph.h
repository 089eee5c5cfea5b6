// Tabulated functions in equations: GRAPH tables written in the text (gnode), and look-ups in the
// one- and two-dimensional datasets of the model's owner (dnode, d2node). All interpolate
// linearly. They are stateful only in that each run starts their interpolators afresh: a graph
// resets its bracket, a look-up fetches its dataset again.
#pragma once

#include <string>
#include <vector>

#include "engine/builtin.h"
#include "engine/dataset.h"
#include "engine/interpolate.h"

namespace tolvane {

class gnode : public f1node, public fpnode {
public:
    // The points of a GRAPH table as an XYDataset.
    class gdata : public XYDataset {
    public:
        explicit gdata(std::vector<graph_point> points) : points_(std::move(points)) {}
        int getN() const override { return static_cast<int>(points_.size()); }
        double getX(int i) const override { return points_[static_cast<size_t>(i)].x; }
        double getY(int i) const override { return points_[static_cast<size_t>(i)].y; }
        const std::vector<graph_point>& points() const { return points_; }

    private:
        std::vector<graph_point> points_;
    };

    gnode(int begin, exptr x, std::vector<graph_point> points, int end);
    gnode(const gnode& o);

    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    double eval() override;
    exptr clone() const override { return std::make_unique<gnode>(*this); }
    // Code (engine/gen/gen_lookup.cpp).
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;
    void gen_alloc(CodeGen& g, int offset) override;
    void alloc(int n) override;

    const gdata& points() const { return *data_; }

    // For generated code: reset the bracket, interpolate.
    static void sinit(gnode* g);
    static double seval(gnode* g, double x);

private:
    RCPtr<gdata> data_;
    XYInterpolate interp_;
};

class dnode : public f1node, public fpnode {
public:
    dnode(std::string name, exptr x, int begin, int end);
    dnode(const dnode& o) : f1node(o), name_(o.name_), client_(o.client_) {}

    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    double eval() override;
    exptr clone() const override { return std::make_unique<dnode>(*this); }
    // Code (engine/gen/gen_lookup.cpp).
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;
    void gen_alloc(CodeGen& g, int offset) override;
    // Fetches the dataset from the model's owner; its exception passes through.
    void alloc(int n) override;

    const std::string& name() const { return name_; }

    static void sinit(dnode* d);
    // sinit for generated code: never throws; the client's error is kept (engine/gen/runerr.h).
    static int gen_sinit(dnode* d) noexcept;
    static double seval(dnode* d, double x);

private:
    std::string name_;
    ModelClient* client_ = nullptr;
    XYInterpolate interp_;
};

class d2node : public f2node, public fpnode {
public:
    d2node(std::string name, exptr x, exptr y, int begin, int end);
    d2node(const d2node& o) : f2node(o), name_(o.name_), client_(o.client_) {}

    void ilink(model* m, std::vector<symbol*>* deps, std::vector<fpnode*>* stateful,
               symbol* owner) override;
    double eval() override;
    exptr clone() const override { return std::make_unique<d2node>(*this); }
    // Code (engine/gen/gen_lookup.cpp).
    void gen_eval(CodeGen& g) override;
    order_info gen_order() const override;
    void gen_alloc(CodeGen& g, int offset) override;
    void alloc(int n) override;

    const std::string& name() const { return name_; }

    static void sinit(d2node* d);
    // sinit for generated code: never throws; the client's error is kept (engine/gen/runerr.h).
    static int gen_sinit(d2node* d) noexcept;
    static double seval(d2node* d, double x, double y);

private:
    std::string name_;
    ModelClient* client_ = nullptr;
    XYZInterpolate interp_;
};

}  // namespace tolvane
