// The progress dialog of runs, batches and solvers. The running model polls it at every step; at
// most once every 8 ticks it updates its counter and progress bar and lets the application handle
// pending events (so that its Stop button works), keeping the run's floating-point flags as they
// were. Made with a delay, it shows itself only after 32 ticks, so short runs show no dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/dialogs/dialog_box.h"
#include "engine/model.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"

namespace tolvane {

class TolvaneDoc;

constexpr int16_t kRunningLayout = 134;

class Running : public DialogBox, public model::notify {
public:
    // Pane ids.
    enum : ui::PaneIDT {
        counter_pane = 1,
        message_pane = 2,
        value_pane = 3,
        bar_pane = 4,
        stop_button = 5
    };
    // The bar runs from 0 to this.
    static constexpr int bar_range = 1000;

    // A dialog for n runs under super (a document or one of its windows); n < 1 shows the message
    // and value texts instead of the bar. With delay it stays hidden for the first 32 ticks.
    static Running* Create(ui::Commander* super, int n, bool delay);
    ~Running() override;

    // Before a repeated run or the next batch.
    void restart();
    // One more run done; returns whether to stop.
    bool increment();
    // Progress within the current run, 0 to 1; returns whether to stop.
    bool update(double progress);
    // The model's poll: update with the model's progress. It comes at every step, so the clock is
    // read only every so many polls, about once a tick however long a step takes (a stop asked
    // for is answered at once).
    bool operator()() override;
    void set_message(const std::string& text);
    void set_value(double v);
    // The work has ended: the button reads "Done" and closes the dialog.
    void set_done();
    // Keeps the finished dialogs of document d (left open to show what a search found) in front of
    // window w from now on.
    static void keep_finished_over(const TolvaneDoc& d, ui::WindowPane& w);

    bool HandleMessage(int32_t message, void* param) override;
    void DoClose() override;

    bool is_done() const { return done_; }
    int runs_done() const { return runs_done_; }
    int bar_value() const;
    TolvaneDoc* document() const { return doc_; }

    // The tick count that long work goes by (TickCount, unless a test replaced it), and its
    // replacement (null restores TickCount).
    static uint32_t now();
    static void SetClockForTesting(std::function<uint32_t()> clock);

    // The dialog with its panes, hidden, centred across the desktop a quarter of the way down.
    explicit Running(ui::Commander* super);

protected:
    void FinishCreateSelf() override;

private:
    void unregister();
    void click_stop();
    // update at tick count t.
    bool update_at(uint32_t t, double progress);

    TolvaneDoc* doc_ = nullptr;
    // The panes, set as they are built.
    ui::StaticText* counter_ = nullptr;
    ui::ProgressBar* bar_ = nullptr;
    ui::StaticText* message_ = nullptr;
    ui::StaticText* value_ = nullptr;
    ui::PushButton* button_ = nullptr;
    double bar_scale_ = 0;
    int runs_done_ = -1;
    int runs_shown_ = 0;
    bool stop_ = false;
    bool done_ = false;
    uint32_t next_refresh_ = 0;
    uint32_t polls_ = 0;        // polls since the clock was last read
    uint32_t poll_every_ = 16;  // polls from one reading of the clock to the next
    uint32_t polled_at_ = 0;    // the tick count read at the last of them
    std::unique_ptr<ui::BusyCursor> watch_;
    // Escape and Command-period stop the work from any window while the dialog shows and works.
    std::unique_ptr<ui::StopKeys> stop_keys_;
};

void register_running_layout();

}  // namespace tolvane
