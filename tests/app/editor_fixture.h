// What the text pane's tests share: a window holding one TextEditor under a commander that records
// what reaches it, a clipboard in memory, reaction records, and a modal hook that answers dialogs.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs/dialog_box.h"
#include "storage/twstorage.h"
#include "app/text/text_editor.h"
#include "engine/chemrxn.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/services.h"
#include "platform/ui/window.h"
#include "tests/support/memory_clipboard.h"

namespace tolvane::testing {

// Records the keys and commands that come up the chain from the pane.
class SpyCommander : public ui::Commander {
public:
    std::vector<ui::KeyPress> keys;
    std::vector<ui::CommandT> commands;
    bool HandleKeyPress(const ui::KeyPress& k) override {
        keys.push_back(k);
        return true;
    }
    bool ObeyCommand(ui::CommandT c, void*) override {
        commands.push_back(c);
        return true;
    }
    void FindCommandStatus(ui::CommandT, ui::CommandStatus& s) override { s.enabled = false; }
};

// A window with one editor (frame 10, 10, 300 x height) whose commands and keys end in `spy`.
struct EditorWindow {
    explicit EditorWindow(std::string_view text = "", bool singleStyle = false,
                          int32_t height = 200) {
        w = new ui::WindowPane(&spy, ui::Rect::FromSize(60, 60, 320, height + 20),
                               ui::wattr::CloseBox);
        te = new TextEditor(w, w, 1, ui::Rect::FromSize(10, 10, 300, height), singleStyle);
        w->FinishCreate();
        w->Select();
        ui::Commander::SwitchTarget(te);
        if (!text.empty()) te->SetText(text);
        te->Engine().ClearUndo();
        te->Engine().SetSelection(0, 0);
        te->ResetModified();
        settle();
    }
    ~EditorWindow() {
        delete w;
        if (ui::Application* app = ui::Application::Get()) app->FlushDeletions();
    }
    // Runs the idle tasks (the deferred re-layout among them).
    void settle() {
        for (int i = 0; i < 3; ++i) ui::Application::Get()->ProcessNextEvent();
    }
    text::TextEngine& e() { return te->Engine(); }
    SpyCommander spy;
    ui::WindowPane* w;
    TextEditor* te;
};

// Answers modal dialogs: records their pane-1 text, then clicks OK (or closes them).
struct ModalAnswers {
    std::vector<std::string> texts;
    ModalAnswers() {
        ui::SetModalHook([this](ui::WindowPane& w) {
            texts.push_back(w.FindPaneByID(1) != nullptr ? w.FindPaneByID(1)->GetDescriptor()
                                                         : std::string());
            if (auto* b = dynamic_cast<ui::Control*>(w.FindPaneByID(msg::OK)))
                b->SimulateHotSpotClick(10);
            else
                w.DoClose();
        });
    }
    ~ModalAnswers() { ui::SetModalHook(nullptr); }
};

// The exchange record of a reaction (number, sides, rate constants).
inline std::string RxnRecord(int n, const std::string& lhs, const std::string& rhs, float kf = 1.0f,
                             float kr = 0.5f) {
    return TWStorage::ChemRxn(chemrxn::rxn(n, lhs, rhs, kf, kr)).getHandle();
}

// An exchange record put together byte by byte, its sides unchecked.
inline std::string RawRxnRecord(int n, const std::string& lhs, const std::string& rhs) {
    std::string out;
    auto be32 = [&](uint32_t v) {
        for (int sh = 24; sh >= 0; sh -= 8) out.push_back(static_cast<char>((v >> sh) & 0xFF));
    };
    be32(static_cast<uint32_t>(n));
    be32(static_cast<uint32_t>(lhs.size()));
    be32(static_cast<uint32_t>(rhs.size()));
    be32(0x3F800000u);  // kf 1.0
    be32(0x3F800000u);  // kr 1.0
    return out + lhs + rhs;
}

// The number in a reaction object's record.
inline int RecordNumber(const std::string& data) {
    return static_cast<int32_t>((uint32_t(uint8_t(data[0])) << 24) |
                                (uint32_t(uint8_t(data[1])) << 16) |
                                (uint32_t(uint8_t(data[2])) << 8) | uint32_t(uint8_t(data[3])));
}

inline ui::KeyPress Key(uint8_t charCode, uint8_t keyCode = 0, uint16_t mods = 0) {
    ui::KeyPress k;
    k.charCode = charCode;
    k.keyCode = keyCode;
    k.modifiers = mods;
    return k;
}

inline void Type(TextEditor& te, std::string_view s) {
    for (char c : s) te.HandleKeyPress(Key(static_cast<uint8_t>(c)));
}

}  // namespace tolvane::testing
