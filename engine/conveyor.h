// Conveyors, ovens and queues: discrete material handling inside a continuous model.
//
// x = conveyor(inflow, transit [, capacity]) and x = oven(inflow, cook, fill [, capacity]) make x a
// reservoir: the call builds a placeholder that carries an initial-value part (the state node,
// which owns the records) and a flow part (which shares them and computes the net flow at each
// step); the model files them as x's INIT and FLOW equations. q = queue(a, b, ...) makes q a
// converter whose value is the amount waiting. outflow, maxinflow and ostate read a conveyor's or
// oven's state, qpop and qpops take items from a queue, always of the element their first
// argument names.
#pragma once

#include <cmath>
#include <deque>
#include <queue>
#include <vector>

#include "engine/fpanode.h"

namespace tolvane {

// Conveyor

class fnode_conveyor_init : public fpanode, public stock_part {
public:
    struct Elem {
        double time, amount;
        // The heap's top is the earliest exit.
        bool operator<(const Elem& o) const { return std::isgreater(time, o.time); }
    };
    struct RTI {
        double value;                    // net flow of the step
        std::priority_queue<Elem> belt;  // what is on the belt, by exit time
        double dt;
        double room;     // capacity / DT less the net flows so far
        double outflow;  // total leaving at the time of the last calculation
        double last;     // time of the last calculation (-infinity: none)
        // Takes off the belt what leaves by t (to within DT/2), once per time.
        void calc_outflow(double t);
    };
    fnode_conveyor_init(int begin, int end, exptr capacity);
    static void sinit(void* rec, double capacity, double dt);
    static void sfree(void* rec);
    fnode_placeholder::kind_t stock_kind() const override { return fnode_placeholder::conveyor; }
    exptr clone() const override { return std::make_unique<fnode_conveyor_init>(*this); }
};

class fnode_conveyor_flow : public fpanode {
public:
    fnode_conveyor_flow(int begin, int end, const fnode_conveyor_init& source, exptr inflow,
                        exptr transit);
    // A copy that works on the records of another initial-value part.
    fnode_conveyor_flow(const fnode_conveyor_flow& o, const fnode_conveyor_init& source)
        : fpanode(o) {
        set_source(source);
    }
    // The inflow less what leaves at t; what enters now leaves at t + transit.
    static void seval(void* rec, double inflow, double transit, double t);
    exptr clone() const override { return std::make_unique<fnode_conveyor_flow>(*this); }
};

class fnode_conveyor : public fnode_placeholder {
public:
    fnode_conveyor(int begin, std::vector<exptr> args, int end);
    fnode_conveyor(const fnode_conveyor& o);
    kind_t kind() const override { return conveyor; }
    exptr take_init() override { return std::move(init_); }
    exptr take_flow() override { return std::move(flow_); }
    static bool is_init(const enode* e) { return dynamic_cast<const fnode_conveyor_init*>(e); }
    exptr clone() const override { return std::make_unique<fnode_conveyor>(*this); }

private:
    exptr init_, flow_;
};

// Oven

class fnode_oven_init : public fpanode, public stock_part {
public:
    enum : unsigned char { idle = 0, filling = 1, cooking = 2, emptying = 3 };
    struct RTI {
        double value;  // net flow of the step
        double dt;
        double content;  // sum of the net flows so far
        double cap;      // capacity / DT
        double end;      // end of the current fill or cook phase
        double release;  // what leaves in the emptying step
        double last;     // time of the last synchronisation (-infinity: none)
        unsigned char state;
        bool pending;  // a phase starts at the next synchronisation
        // Advances the state to time t, once per time.
        void sync(double t);
    };
    fnode_oven_init(int begin, int end, exptr capacity);
    static void sinit(void* rec, double capacity, double dt);
    fnode_placeholder::kind_t stock_kind() const override { return fnode_placeholder::oven; }
    exptr clone() const override { return std::make_unique<fnode_oven_init>(*this); }
};

class fnode_oven_flow : public fpanode {
public:
    fnode_oven_flow(int begin, int end, const fnode_oven_init& source, exptr inflow, exptr cook,
                    exptr fill);
    fnode_oven_flow(const fnode_oven_flow& o, const fnode_oven_init& source) : fpanode(o) {
        set_source(source);
    }
    static void seval(void* rec, double inflow, double cook, double fill, double t);
    exptr clone() const override { return std::make_unique<fnode_oven_flow>(*this); }
};

class fnode_oven : public fnode_placeholder {
public:
    fnode_oven(int begin, std::vector<exptr> args, int end);
    fnode_oven(const fnode_oven& o);
    kind_t kind() const override { return oven; }
    exptr take_init() override { return std::move(init_); }
    exptr take_flow() override { return std::move(flow_); }
    static bool is_init(const enode* e) { return dynamic_cast<const fnode_oven_init*>(e); }
    exptr clone() const override { return std::make_unique<fnode_oven>(*this); }

private:
    exptr init_, flow_;
};

// Queue

class fnode_queue_expr : public fpanode, public stock_part {
public:
    struct RTI {
        double value;              // amount waiting: the integral of the net entries
        std::deque<double> items;  // waiting items, front first
        double dt;
        double net;  // entered this step less popped since
    };
    fnode_queue_expr(int begin, int end, std::vector<exptr> args);
    static void sinit(void* rec, double dt);
    // Takes last step's net into the value, then queues every non-zero argument.
    static void seval(void* rec, int n, double* v);
    static void sfree(void* rec);
    fnode_placeholder::kind_t stock_kind() const override { return fnode_placeholder::queue; }
    exptr clone() const override { return std::make_unique<fnode_queue_expr>(*this); }
};

class fnode_queue : public fnode_placeholder {
public:
    fnode_queue(int begin, std::vector<exptr> args, int end);
    fnode_queue(const fnode_queue& o) : fnode_placeholder(o), expr_(o.expr_->clone()) {}
    kind_t kind() const override { return queue; }
    exptr take_init() override { return std::move(expr_); }
    exptr take_flow() override { return nullptr; }
    static bool is_expr(const enode* e) { return dynamic_cast<const fnode_queue_expr*>(e); }
    exptr clone() const override { return std::make_unique<fnode_queue>(*this); }

private:
    exptr expr_;
};

// Queries and pops

class fnode_outflow : public fpbnode {
public:
    fnode_outflow(int begin, int end, std::vector<exptr> args);
    PF verify(const fpanode* source, const enode* first) const override;
    static double seval_conveyor(void* rec, double t);
    static double seval_oven(void* rec, double t);
    exptr clone() const override { return std::make_unique<fnode_outflow>(*this); }
};

class fnode_maxinflow : public fpbnode {
public:
    fnode_maxinflow(int begin, int end, std::vector<exptr> args);
    PF verify(const fpanode* source, const enode* first) const override;
    static double seval_conveyor(void* rec, double t);
    static double seval_oven(void* rec, double t);
    exptr clone() const override { return std::make_unique<fnode_maxinflow>(*this); }
};

class fnode_ostate : public fpbnode {
public:
    fnode_ostate(int begin, int end, std::vector<exptr> args);
    PF verify(const fpanode* source, const enode* first) const override;
    static double seval(void* rec, double t);
    exptr clone() const override { return std::make_unique<fnode_ostate>(*this); }
};

// qpop(q, n, capacity) takes whole items only; qpops(q, n, capacity) fills the capacity exactly,
// taking part of the item that does not fit.
class fnode_qpop : public fpbnode {
public:
    fnode_qpop(int begin, int end, std::vector<exptr> args, bool pops);
    PF verify(const fpanode* source, const enode* first) const override;
    static double seval_pop(void* rec, double n, double capacity);
    static double seval_pops(void* rec, double n, double capacity);
    bool pops() const { return pops_; }
    exptr clone() const override { return std::make_unique<fnode_qpop>(*this); }

private:
    bool pops_;
};

}  // namespace tolvane
