#include "graphs/running.h"

#include <algorithm>

#include "app/documents/document.h"
#include "app/dialogs/dialog_rows.h"
#include "app/dialogs/fields.h"
#include "engine/numeric.h"
#include "platform/ui/layout.h"
#include "platform/ui/menu.h"
#include "platform/ui/rows.h"
#include "results/graph_logic.h"

namespace tolvane {

namespace {

constexpr uint32_t show_delay = 32;        // ticks before a delayed dialog shows itself
constexpr uint32_t refresh_every = 8;      // ticks between refreshes
constexpr uint32_t max_poll_every = 1024;  // most model steps between readings of the clock

constexpr int32_t kWidth = 360;

// Where the panes stand, and the height they give the dialog: closer set than the tools' dialogs,
// a small window that stands over the work only while it goes on.
struct Frames {
    ui::Rect counter, bar, message, value, button;
    int32_t height = 0;
};

Frames lay_out() {
    Frames f;
    ui::Column c(20, 14, kWidth - 20, 6);
    f.counter = c.Next(200, 20);
    // Below the counter the bar, or in its place the message with the value beside it.
    ui::Row progress = c.NextRow(22, 6);
    f.message = progress.Next(210, 22);
    f.value = progress.Rest(22);
    f.bar = ui::Rect::FromSize(f.message.left, progress.Top() + 2, c.Area().width(), 18);
    c.Space(6);
    f.button = c.NextRow(28).NextFromRight(90, 28);
    f.height = c.Bottom() + 16;
    return f;
}

const Frames& frames() {
    static const Frames f = lay_out();
    return f;
}

ui::Rect dialog_place() {
    return dialog_rows::centred(kWidth, frames().height, dialog_rows::desktop_part(4));
}

std::function<uint32_t()>& clock_hook() {
    static std::function<uint32_t()> c;
    return c;
}

TolvaneDoc* document_of(ui::Commander* c) {
    for (; c != nullptr; c = c->GetSuperCommander())
        if (auto* d = dynamic_cast<TolvaneDoc*>(c)) return d;
    return nullptr;
}

bool document_alive(const TolvaneDoc* d) {
    const auto& docs = TolvaneDoc::Documents();
    return d != nullptr && std::find(docs.begin(), docs.end(), d) != docs.end();
}

}  // namespace

void Running::SetClockForTesting(std::function<uint32_t()> clock) {
    clock_hook() = std::move(clock);
}

uint32_t Running::now() { return clock_hook() ? clock_hook()() : ui::TickCount(); }

Running::Running(ui::Commander* super) : DialogBox(super, dialog_place(), 0) {
    SetDescriptor("Running");
    const Frames& f = frames();
    counter_ = new ui::StaticText(this, counter_pane, f.counter, "Run 1");
    bar_ = new ui::ProgressBar(this, bar_pane, f.bar, 0, 0, bar_range);
    message_ = new ui::StaticText(this, message_pane, f.message, "");
    value_ = new ui::StaticText(this, value_pane, f.value, "");
    message_->Hide();
    value_->Hide();
    button_ = new ui::PushButton(this, stop_button, f.button, "Stop", stop_button);
    doc_ = document_of(super);
    runs_done_ = -1;
    runs_shown_ = 0;
    done_ = false;
    if (doc_ != nullptr)
        if (model* m = doc_->get_model()) m->set_notify(this);
    next_refresh_ = now();
    polled_at_ = next_refresh_;
}

Running* Running::Create(ui::Commander* super, int n, bool delay) {
    auto* r = dynamic_cast<Running*>(DialogBox::Create(kRunningLayout, super));
    if (r == nullptr) return nullptr;
    if (n >= 1) {
        r->bar_scale_ = static_cast<double>(bar_range) / n;
    } else {
        r->bar_scale_ = 0;
        r->bar_->Hide();
        r->message_->Show();
        r->value_->Show();
    }
    if (delay) {
        r->next_refresh_ = now() + show_delay;
        r->watch_ = std::make_unique<ui::BusyCursor>();
    }
    return r;
}

Running::~Running() { unregister(); }

void Running::unregister() {
    // A solver's dialog may outlive the model it watched (a compile after the work ended): it lets
    // go only of a model that still reports to it.
    if (document_alive(doc_))
        if (model* m = doc_->get_model(); m != nullptr && m->get_notify() == this)
            m->set_notify(nullptr);
}

void Running::click_stop() { button_->SimulateHotSpotClick(10); }

void Running::DoClose() {
    stop_keys_.reset();
    unregister();
    DialogBox::DoClose();
}

void Running::FinishCreateSelf() {
    DialogBox::FinishCreateSelf();
    stop_ = false;
    SetCancelButton(stop_button);
}

int Running::bar_value() const { return bar_->GetValue(); }

bool Running::update(double progress) { return update_at(now(), progress); }

bool Running::update_at(uint32_t t, double progress) {
    if (t < next_refresh_) return stop_;
    // The dialog's own arithmetic and the events handled here must leave the run's flags alone.
    fpenv env;
    if (runs_done_ < 0) runs_done_ = 0;
    if (runs_done_ != runs_shown_) {
        counter_->SetDescriptor("Run " + std::to_string(runs_done_ + 1));
        runs_shown_ = runs_done_;
    }
    if (bar_scale_ > 0) bar_->SetValue(progress_value(bar_scale_, runs_done_, progress));
    if (!IsWindowVisible()) {
        watch_.reset();
        SetFloating(true);
        Select();
    }
    if (!done_ && !stop_keys_)
        stop_keys_ = std::make_unique<ui::StopKeys>([this] { click_stop(); });
    if (ui::Application* app = ui::Application::Get()) app->ProcessPendingEvents();
    // A menu command, a message or a click may have put another window in front: the working
    // dialog goes back on top, so that its Stop button shows, leaving the keys where they are.
    if (!done_ && IsWindowVisible() && !IsWindowActive() && !IsClosing() && !ui::IsMenuOpen())
        Raise();
    next_refresh_ = now() + refresh_every;
    env.restore();
    clean_vector_state();
    return stop_;
}

bool Running::increment() {
    ++runs_done_;
    return update(0);
}

void Running::restart() {
    stop_ = false;
    runs_done_ = -1;
    if (!IsWindowVisible()) {
        next_refresh_ = now() + show_delay;
        if (!watch_) watch_ = std::make_unique<ui::BusyCursor>();
    }
}

bool Running::operator()() {
    if (++polls_ < poll_every_) return stop_;
    polls_ = 0;
    const uint32_t t = now();
    // Twice the polls while a reading finds the same tick, half when more than one tick passed.
    if (t == polled_at_)
        poll_every_ = std::min(2 * poll_every_, max_poll_every);
    else if (t - polled_at_ > 1)
        poll_every_ = std::max(poll_every_ / 2, 1u);
    polled_at_ = t;
    const model* m = doc_ != nullptr ? doc_->get_model() : nullptr;
    return update_at(t, m != nullptr ? m->progress() : 0);
}

void Running::set_message(const std::string& text) { message_->SetDescriptor(text); }

void Running::set_value(double v) { float_output(*value_, v, 6); }

void Running::set_done() {
    button_->SetDescriptor("Done");
    SetDefaultButton(stop_button);
    next_refresh_ = 0;
    update(0);
    done_ = true;
    SetFloating(false);
    stop_keys_.reset();
}

void Running::keep_finished_over(const TolvaneDoc& d, ui::WindowPane& w) {
    for (ui::WindowPane* p : ui::WindowPane::AllWindows())
        if (auto* r = dynamic_cast<Running*>(p);
            r != nullptr && r->done_ && r->doc_ == &d && !r->IsClosing())
            r->KeepAbove(w);
}

bool Running::HandleMessage(int32_t message, void*) {
    if (message != stop_button) return false;
    if (done_) return true;
    stop_ = true;
    return false;
}

void register_running_layout() {
    ui::RegisterWindowLayout(
        kRunningLayout, [](ui::Commander* super) -> ui::WindowPane* { return new Running(super); });
}

}  // namespace tolvane
