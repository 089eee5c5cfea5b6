// List boxes: one column of text rows drawn by us, with single selection, click counting and a
// vertical scroll bar. A list broadcasts its pane id when its selection changes (parameter null)
// and on a double-click (parameter: the click's modifiers, uint16_t*).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/pane.h"

namespace tolvane {

class ListBox : public ui::View, public ui::Broadcaster, public ui::Listener {
public:
    // Rows are `text`'s ascent + descent high. Rows count from 1 here.
    ListBox(ui::View* super, ui::PaneIDT id, const ui::Rect& frame, const gfx::TextState& text);
    ~ListBox() override;

    int32_t CountRows() const { return rows_; }
    // Inserts `count` rows after row `after` (0: at the top); removes `count` rows from `from` on.
    void InsertRows(int32_t count, int32_t after, bool refresh = true);
    void RemoveRows(int32_t count, int32_t from, bool refresh = true);
    // The selected row, 0 when none.
    int32_t GetSelectedRow() const { return selected_; }
    // Selects a row (0 or a row that CanSelectRow refuses selects nothing); broadcasts when the
    // selection changed.
    void SelectRow(int32_t row);
    void UnselectAll() { SelectRow(0); }
    void ScrollRowIntoView(int32_t row);
    void RefreshRow(int32_t row);
    int32_t GetRowHeight() const { return rowHeight_; }
    int32_t GetTopRow() const;  // first visible row
    gfx::FontInfo GetFontInfo() const { return fontInfo_; }
    // The row under a point of the local frame, 0 when none.
    int32_t RowAt(ui::Point p) const;
    void ResizeFrameBy(int32_t dw, int32_t dh) override;

    void DrawSelf(gfx::Port& port) override;
    void ClickSelf(const ui::MouseDown& m) override;
    void ListenToMessage(ui::MessageT message, void* param) override;

protected:
    // Draws one row's contents into its cell (the port's text state is the list's, in plain or
    // grayed mode).
    virtual void DrawCell(gfx::Port& port, int32_t row, const ui::Rect& cell);
    virtual bool CanSelectRow(int32_t row) const { return row >= 1 && row <= rows_; }
    virtual void SelectionChanged();
    // A click on a row: selects it; the second click of a double-click broadcasts.
    virtual void ClickCell(int32_t row, const ui::MouseDown& m);
    // The text mode rows are drawn in: plain while enabled and active, else grayed.
    int16_t RowTextMode() const;
    void ActivateSelf() override { Refresh(); }
    void DeactivateSelf() override { Refresh(); }

private:
    void UpdateScrollBar();
    ui::Rect ListArea() const;
    gfx::TextState text_;
    gfx::FontInfo fontInfo_;
    int32_t rowHeight_;
    int32_t rows_ = 0;
    int32_t selected_ = 0;
    int32_t scroll_ = 0;  // pixels scrolled
    bool countingClicks_ = true;
    int lastClickCountSeen_ = 0;
    ui::ScrollBar* bar_;
};

class ItemListBox : public ListBox {
public:
    // One row's item: its text, and whether it can be chosen.
    class Item {
    public:
        virtual ~Item() = default;
        virtual std::string operator()() const = 0;
        bool enabled = true;
    };

    using ListBox::ListBox;
    ~ItemListBox() override;

    // Indices count from 0. Out-of-range indices do nothing and find nothing.
    int add_item(Item* item, bool refresh = true);
    void insert_item(int index, Item* item);
    void remove_item(int index, bool refresh = true);
    void remove_all(bool refresh = true);
    Item* get_item(int index) const;
    int count_items() const { return static_cast<int>(items_.size()); }
    Item* get_sel_item() const;
    void enable_item(int index, bool enabled);
    int get_select() const { return GetSelectedRow() - 1; }
    void set_select(int index);
    void redraw_item(int index) { RefreshRow(index + 1); }

protected:
    void DrawCell(gfx::Port& port, int32_t row, const ui::Rect& cell) override;
    bool CanSelectRow(int32_t row) const override;

private:
    std::vector<std::unique_ptr<Item>> items_;
};

// The panes of a chooser that moves items from one list to another.
struct ListPair {
    ui::PaneIDT left, add, remove, right;
};

// Where two lists side by side stand in `area`, each `list_w` wide at its left or right edge, with
// their captions (18 high) at its top and the lists `caption_gap` below them, down to its bottom;
// "Add" and "Remove" buttons (28 high) fill the space between the lists, 12 apart at their middle.
struct ListPairFrames {
    gfx::Rect left_caption, right_caption, left, add, remove, right;
};
ListPairFrames list_pair_frames(const gfx::Rect& area, int list_w, int caption_gap);

// The lists and buttons of a pair of lists, as add_list_pair_panes builds them.
struct ListPairPanes {
    ItemListBox *left, *right;
    ui::PushButton *add, *remove;
};

// Builds a pair of lists in `super` at `f`: the left caption, the left item list, "Add" and
// "Remove" (each sending its own pane ID), the right caption and the right item list, in that
// order. A null caption is not built (a dialog that builds its captions itself).
ListPairPanes add_list_pair_panes(ui::View* super, const ListPair& ids, const ListPairFrames& f,
                                  const char* left_caption, const char* right_caption);

// Two item lists side by side in a window `width` wide, 20 pixels from either edge, their captions
// at the top and the lists at `top`, `list_w` by `list_h`; "Add" and "Remove" buttons fill the
// space between them at the lists' middle, each sending its own pane ID.
void add_list_pair(ui::View* window, const ListPair& ids, const char* left_caption,
                   const char* right_caption, int width, int top, int list_w, int list_h);

}  // namespace tolvane
