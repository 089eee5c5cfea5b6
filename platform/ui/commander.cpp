/*
 * Keeps one process-wide target and one top commander, plus a tree of commanders linked through
 * super_ and subs_. Commands, statuses and keys climb from the starting commander through the
 * super_ links. SwitchTarget compares the old and new chains from the target upward, calls the
 * leave and join hooks only on commanders that differ, and records latent sub-commanders so
 * RestoreTarget can walk back down. The destructor unlinks a commander from its super-commander,
 * its subs, the target chain and every live CommanderWatch.
 */
#include "platform/ui/commander.h"

#include <algorithm>

namespace tolvane::ui {

Commander* Commander::target_ = nullptr;
Commander* Commander::top_ = nullptr;

namespace {
// Every live CommanderWatch, so that a dying commander can clear the ones that point at it.
std::vector<CommanderWatch*> g_watches;
}  // namespace

Commander::Commander(Commander* super) { SetSuperCommander(super); }

Commander::~Commander() {
    // A dying target hands the target to its super-commander without asking anybody.
    if (IsOnDuty() && target_ != nullptr) {
        Commander* next = super_;
        // Only the commanders below this one on the chain hear DontBeTarget; the new target hears
        // no BeTarget.
        for (Commander* c = target_; c != nullptr && c != this; c = c->super_) c->DontBeTarget();
        target_ = next;
    }
    // Sub-commanders outlive this one as roots of their own trees.
    for (Commander* s : subs_) s->super_ = nullptr;
    if (super_ != nullptr) {
        auto& v = super_->subs_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        // A latent pointer must not outlast its commander, or RestoreTarget would follow it.
        if (super_->latent_ == this) super_->latent_ = nullptr;
    }
    if (top_ == this) top_ = nullptr;
    for (CommanderWatch* w : g_watches)
        if (w->c_ == this) w->c_ = nullptr;
}

void Commander::SetSuperCommander(Commander* super) {
    if (super_ != nullptr) {
        auto& v = super_->subs_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        if (super_->latent_ == this) super_->latent_ = nullptr;
    }
    super_ = super;
    if (super_ != nullptr) super_->subs_.push_back(this);
}

bool Commander::ObeyCommand(CommandT command, void* param) {
    return super_ != nullptr && super_->ObeyCommand(command, param);
}

void Commander::FindCommandStatus(CommandT command, CommandStatus& status) {
    if (super_ != nullptr) super_->FindCommandStatus(command, status);
}

bool Commander::HandleKeyPress(const KeyPress& key) {
    return super_ != nullptr && super_->HandleKeyPress(key);
}

bool Commander::IsOnDuty() const {
    for (const Commander* c = target_; c != nullptr; c = c->super_)
        if (c == this) return true;
    return false;
}

bool Commander::SwitchTarget(Commander* c) {
    if (c == target_) return true;
    // A refusal comes before anything changes, so the target and every hook stay untouched.
    if (target_ != nullptr && !target_->AllowDontBeTarget(c)) return false;
    // Chains of the old and the new target; the common part stays on duty.
    std::vector<Commander*> oldChain, newChain;
    for (Commander* x = target_; x != nullptr; x = x->super_) oldChain.push_back(x);
    for (Commander* x = c; x != nullptr; x = x->super_) newChain.push_back(x);
    auto inNew = [&](Commander* x) {
        return std::find(newChain.begin(), newChain.end(), x) != newChain.end();
    };
    auto inOld = [&](Commander* x) {
        return std::find(oldChain.begin(), oldChain.end(), x) != oldChain.end();
    };
    // Every leaving commander is checked before target_ moves, so a refusal here also leaves
    // everything as it was.
    for (Commander* x : oldChain)
        if (!inNew(x) && x->KeepsTarget()) return false;
    // Set before the hooks run, so DontBeTarget and BeTarget already see the new target.
    target_ = c;
    for (Commander* x : oldChain)
        if (!inNew(x)) x->DontBeTarget();
    // Walks from the top down. For example, switching from field A to field B of the same window
    // calls A's DontBeTarget, then B's BeTarget, and makes B the window's latent sub-commander.
    for (auto it = newChain.rbegin(); it != newChain.rend(); ++it) {
        Commander* x = *it;
        if (!inOld(x)) x->BeTarget();
        // A hook that has moved the target on (a window handing it to its pane) has made its own
        // switch from here, with the chains as they then stood.
        if (target_ != c) return true;
        // A super-commander remembers the sub-commander through which the target runs.
        if (x->super_ != nullptr && !x->StandsAlone()) x->super_->latent_ = x;
    }
    return true;
}

void Commander::RestoreTarget() {
    Commander* c = this;
    while (c->latent_ != nullptr) c = c->latent_;
    // Ends at the deepest latent sub-commander, or at this commander when it has none; the switch
    // can still be refused.
    SwitchTarget(c);
}

bool Commander::ProcessCommand(CommandT command, void* param, Commander* from) {
    // Falls back from the given commander to the target, then to the top commander; with none of
    // them the command counts as unhandled.
    Commander* c = from != nullptr ? from : target_ != nullptr ? target_ : top_;
    return c != nullptr && c->ObeyCommand(command, param);
}

CommandStatus Commander::ProcessCommandStatus(CommandT command, Commander* from) {
    CommandStatus status;
    Commander* c = from != nullptr ? from : target_ != nullptr ? target_ : top_;
    // With no commander to ask, the status keeps its defaults: disabled, unmarked, no name.
    if (c != nullptr) c->FindCommandStatus(command, status);
    return status;
}

CommanderWatch::CommanderWatch(Commander* c) : c_(c) { g_watches.push_back(this); }

CommanderWatch::~CommanderWatch() { std::erase(g_watches, this); }

}  // namespace tolvane::ui
