#include "graphs/running.h"

#include <algorithm>

#include "app/documents/document.h"
#include "app/dialogs/fields.h"
#include "engine/numeric.h"
#include "platform/ui/controls.h"
#include "platform/ui/layout.h"
#include "platform/ui/menu.h"
#include "results/graph_logic.h"

namespace tolvane {

namespace {

constexpr uint32_t show_delay = 32;        // ticks before a delayed dialog shows itself
constexpr uint32_t refresh_every = 8;      // ticks between refreshes
constexpr uint32_t max_poll_every = 1024;  // most model steps between readings of the clock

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

Running::Running(ui::Commander* super, const gfx::Rect& bounds) : DialogBox(super, bounds, 0) {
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
        if (ui::Pane* p = r->FindPaneByID(bar_pane)) p->Hide();
        if (ui::Pane* p = r->FindPaneByID(message_pane)) p->Show();
        if (ui::Pane* p = r->FindPaneByID(value_pane)) p->Show();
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

void Running::click_stop() {
    if (auto* b = dynamic_cast<ui::Control*>(FindPaneByID(stop_button)))
        b->SimulateHotSpotClick(10);
}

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

int Running::bar_value() const {
    auto* bar = dynamic_cast<ui::Control*>(const_cast<Running*>(this)->FindPaneByID(bar_pane));
    return bar != nullptr ? bar->GetValue() : 0;
}

bool Running::update(double progress) { return update_at(now(), progress); }

bool Running::update_at(uint32_t t, double progress) {
    if (t < next_refresh_) return stop_;
    // The dialog's own arithmetic and the events handled here must leave the run's flags alone.
    fpenv env;
    if (runs_done_ < 0) runs_done_ = 0;
    if (runs_done_ != runs_shown_) {
        if (ui::Pane* p = FindPaneByID(counter_pane))
            p->SetDescriptor("Run " + std::to_string(runs_done_ + 1));
        runs_shown_ = runs_done_;
    }
    if (bar_scale_ > 0)
        if (auto* bar = dynamic_cast<ui::Control*>(FindPaneByID(bar_pane)))
            bar->SetValue(progress_value(bar_scale_, runs_done_, progress));
    if (!IsWindowVisible()) {
        watch_.reset();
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

void Running::set_message(const std::string& text) {
    if (ui::Pane* p = FindPaneByID(message_pane)) p->SetDescriptor(text);
}

void Running::set_value(double v) {
    if (ui::Pane* p = FindPaneByID(value_pane)) float_output(*p, v, 6);
}

void Running::set_done() {
    if (auto* b = dynamic_cast<ui::PushButton*>(FindPaneByID(stop_button))) {
        b->SetDescriptor("Done");
        SetDefaultButton(stop_button);
    }
    next_refresh_ = 0;
    update(0);
    done_ = true;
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
    ui::RegisterWindowLayout(kRunningLayout, [](ui::Commander* super) -> ui::WindowPane* {
        const gfx::Rect d = ui::DesktopBounds();
        const int W = 360, H = 118;
        auto* r = new Running(
            super, gfx::Rect::FromSize(d.left + (d.width() - W) / 2, d.top + d.height() / 4, W, H));
        r->SetDescriptor("Running");
        new ui::StaticText(r, Running::counter_pane, gfx::Rect::FromSize(20, 14, 200, 20), "Run 1");
        new ui::ProgressBar(r, Running::bar_pane, gfx::Rect::FromSize(20, 42, W - 40, 18), 0, 0,
                            Running::bar_range);
        auto* message =
            new ui::StaticText(r, Running::message_pane, gfx::Rect::FromSize(20, 40, 210, 22), "");
        auto* value = new ui::StaticText(r, Running::value_pane,
                                         gfx::Rect::FromSize(236, 40, W - 256, 22), "");
        message->Hide();
        value->Hide();
        new ui::PushButton(r, Running::stop_button, gfx::Rect::FromSize(W - 110, H - 44, 90, 28),
                           "Stop", Running::stop_button);
        return r;
    });
}

}  // namespace tolvane
