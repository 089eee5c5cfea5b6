/*
 * Draws a column of text rows in a view, keeping a row count, the selected row (from 1, 0 for
 * none) and a pixel scroll offset, with a scroll bar on the right edge that UpdateScrollBar brings
 * into range after every change. ItemListBox adds owned items with row = index + 1 and draws and
 * gates selection through them. Clicks map a point to a row through the scroll offset, and the
 * helpers at the end lay out and build two item lists with Add and Remove buttons between them.
 */
#include "app/dialogs/list_box.h"

#include <algorithm>

#include "platform/ui/rows.h"

namespace tolvane {

namespace {
constexpr int32_t kBarWidth = 16;
// The bar's pane id, which ListenToMessage also uses to tell its value changes apart from scroll
// actions.
constexpr ui::PaneIDT kBarID = -1;
}  // namespace

ListBox::ListBox(ui::View* super, ui::PaneIDT id, const ui::Rect& frame, const gfx::TextState& text)
    : ui::View(super, id, frame), text_(text) {
    drawsSelf_ = true;
    fontInfo_ = gfx::FontMetrics(text_);
    // At least 1, since rows are found and scrolled by dividing by the row height.
    rowHeight_ = std::max(1, fontInfo_.ascent + fontInfo_.descent);
    bar_ = new ui::ScrollBar(this, kBarID,
                             ui::Rect{0, frame.width() - kBarWidth, frame.height(), frame.width()},
                             kBarID, 0, 0, 0, true);
    bar_->AddListener(this);
}

ListBox::~ListBox() = default;

ui::Rect ListBox::ListArea() const {
    return ui::Rect{0, 0, GetFrame().height(), std::max(0, GetFrame().width() - kBarWidth)};
}

void ListBox::UpdateScrollBar() {
    // Scrolling stops when the last row reaches the bottom: 20 rows of 12 pixels in a 100-pixel
    // area give a maximum of 140; a list shorter than the area gives 0.
    int32_t maxScroll = std::max(0, rows_ * rowHeight_ - ListArea().height());
    scroll_ = std::clamp(scroll_, 0, maxScroll);
    bar_->SetMaxValue(maxScroll);
    bar_->SetValueQuietly(scroll_);
    bar_->SetPageSize(std::max(1, ListArea().height() - rowHeight_));
}

void ListBox::InsertRows(int32_t count, int32_t after, bool refresh) {
    if (count <= 0) return;
    after = std::clamp(after, 0, rows_);
    rows_ += count;
    // A selection below the insertion point moves with its row: with row 3 selected, 2 rows
    // inserted after row 1 make it row 5.
    if (selected_ > after) selected_ += count;
    UpdateScrollBar();
    if (refresh) Refresh();
}

void ListBox::RemoveRows(int32_t count, int32_t from, bool refresh) {
    if (count <= 0 || from < 1 || from > rows_) return;
    count = std::min(count, rows_ - from + 1);
    rows_ -= count;
    bool selChanged = false;
    // A selected row among those removed leaves no selection; one below them moves up by count.
    if (selected_ >= from && selected_ < from + count) {
        selected_ = 0;
        selChanged = true;
    } else if (selected_ >= from + count) {
        selected_ -= count;
    }
    UpdateScrollBar();
    if (refresh) Refresh();
    // Listeners hear of the lost selection only after the count and scroll bar are updated.
    if (selChanged) SelectionChanged();
}

void ListBox::SelectRow(int32_t row) {
    // A row outside 0..rows, or one the subclass refuses, becomes 0, so an invalid request clears
    // the selection.
    if (row < 0 || row > rows_ || (row != 0 && !CanSelectRow(row))) row = 0;
    if (row == selected_) return;
    RefreshRow(selected_);
    selected_ = row;
    RefreshRow(selected_);
    SelectionChanged();
}

// The row at the top edge, perhaps partly hidden: 30 pixels scrolled with 12-pixel rows gives row
// 3.
int32_t ListBox::GetTopRow() const { return rows_ == 0 ? 0 : scroll_ / rowHeight_ + 1; }

void ListBox::ScrollRowIntoView(int32_t row) {
    if (row < 1 || row > rows_) return;
    int32_t top = (row - 1) * rowHeight_, bottom = top + rowHeight_;
    int32_t h = ListArea().height();
    // Scrolls only as far as needed, up to the row's top or down until its bottom meets the area's
    // bottom; a fully visible row stays put.
    if (top < scroll_)
        scroll_ = top;
    else if (bottom > scroll_ + h)
        scroll_ = bottom - h;
    UpdateScrollBar();
    Refresh();
}

void ListBox::RefreshRow(int32_t row) {
    // Any valid row repaints the whole list; row 0 repaints nothing.
    if (row >= 1 && row <= rows_) Refresh();
}

int32_t ListBox::RowAt(ui::Point p) const {
    if (!ListArea().contains(p)) return 0;
    // p.v plus the offset is the position within all rows: with 12-pixel rows and 30 scrolled, a
    // point at 10 is pixel 40, row 4.
    int32_t row = (p.v + scroll_) / rowHeight_ + 1;
    return row <= rows_ ? row : 0;
}

void ListBox::ResizeFrameBy(int32_t dw, int32_t dh) {
    ui::View::ResizeFrameBy(dw, dh);
    bar_->PlaceInSuperAt(GetFrame().width() - kBarWidth, 0);
    bar_->ResizeFrameTo(kBarWidth, GetFrame().height());
    UpdateScrollBar();
}

int16_t ListBox::RowTextMode() const {
    return IsEnabled() && IsActive() ? gfx::mode::srcOr : gfx::mode::grayishTextOr;
}

void ListBox::DrawSelf(gfx::Port& port) {
    ui::Rect area = ListArea();
    port.EraseRect(GetLocalFrame());
    port.ClipRect(area);
    port.SetTextState(text_);
    port.TextMode(RowTextMode());
    // Drawing starts at the row on the top edge, whose top can be negative and is clipped to the
    // area.
    int32_t first = scroll_ / rowHeight_ + 1;
    for (int32_t row = first; row <= rows_; ++row) {
        int32_t top = (row - 1) * rowHeight_ - scroll_;
        if (top >= area.bottom) break;
        ui::Rect cell{top, area.left, top + rowHeight_, area.right};
        DrawCell(port, row, cell);
        if (row == selected_) port.InvertRect(cell);
    }
    // The clip is widened again so the frame around the list area is drawn in full.
    port.ClipRect(GetLocalFrame());
    port.PenNormal();
    port.FrameRect(area);
}

void ListBox::DrawCell(gfx::Port&, int32_t, const ui::Rect&) {}

void ListBox::SelectionChanged() { BroadcastMessage(GetPaneID(), nullptr); }

void ListBox::ClickSelf(const ui::MouseDown& m) {
    int32_t row = RowAt(m.where);
    if (row != 0) ClickCell(row, m);
}

void ListBox::ClickCell(int32_t row, const ui::MouseDown& m) {
    if (m.clickCount >= 2) {
        // Normally the first click has selected the row already; when the window system reported
        // only the double-click, the row is selected as that first click would have.
        SelectRow(row);
        uint16_t mods = m.modifiers;
        // The next click starts counting afresh, so a third click is not another double-click.
        ui::ResetClickCount();
        BroadcastMessage(GetPaneID(), &mods);
        return;
    }
    SelectRow(row);
}

void ListBox::ListenToMessage(ui::MessageT message, void* param) {
    if (message == ui::msg::ScrollAction) {
        auto* a = static_cast<ui::ScrollAction*>(param);
        // A page is the area less one row, but never less than one row.
        int32_t page = std::max(rowHeight_, ListArea().height() - rowHeight_);
        int32_t step = 0;
        switch (a->part) {
        case ui::ScrollBar::kUpArrow: step = -rowHeight_; break;
        case ui::ScrollBar::kDownArrow: step = rowHeight_; break;
        case ui::ScrollBar::kPageUp: step = -page; break;
        case ui::ScrollBar::kPageDown: step = page; break;
        default: break;
        }
        scroll_ += step;
        UpdateScrollBar();
        Refresh();
    } else if (message == kBarID) {
        // The bar's own message carries no step; its current value becomes the offset.
        scroll_ = bar_->GetValue();
        UpdateScrollBar();
        Refresh();
    }
}

ItemListBox::~ItemListBox() = default;

int ItemListBox::add_item(Item* item, bool refresh) {
    items_.emplace_back(item);
    InsertRows(1, CountRows(), refresh);
    return count_items() - 1;
}

void ItemListBox::insert_item(int index, Item* item) {
    index = std::clamp(index, 0, count_items());
    items_.emplace(items_.begin() + index, item);
    // Inserting after row index places the new row at row index + 1, matching the item's position.
    InsertRows(1, index, true);
}

void ItemListBox::remove_item(int index, bool refresh) {
    if (index < 0 || index >= count_items()) return;
    // The row goes first, so that listeners told of a lost selection find a consistent list.
    auto owned = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    RemoveRows(1, index + 1, refresh);
}

void ItemListBox::remove_all(bool refresh) {
    // The items are released only on return, after RemoveRows has told listeners of a lost
    // selection.
    auto owned = std::move(items_);
    items_.clear();
    RemoveRows(CountRows(), 1, refresh);
}

ItemListBox::Item* ItemListBox::get_item(int index) const {
    if (index < 0 || index >= count_items()) return nullptr;
    return items_[static_cast<size_t>(index)].get();
}

ItemListBox::Item* ItemListBox::get_sel_item() const { return get_item(get_select()); }

void ItemListBox::enable_item(int index, bool enabled) {
    Item* it = get_item(index);
    if (it == nullptr) return;
    it->enabled = enabled;
    if (!enabled && get_select() == index) UnselectAll();
    redraw_item(index);
}

void ItemListBox::set_select(int index) {
    if (index < 0) {
        UnselectAll();
        return;
    }
    if (index >= count_items()) return;
    // The row is scrolled into view even when it is disabled and SelectRow then clears the
    // selection.
    ScrollRowIntoView(index + 1);
    SelectRow(index + 1);
}

bool ItemListBox::CanSelectRow(int32_t row) const {
    Item* it = get_item(row - 1);
    return it != nullptr && it->enabled;
}

void ItemListBox::DrawCell(gfx::Port& port, int32_t row, const ui::Rect& cell) {
    Item* it = get_item(row - 1);
    if (it == nullptr) return;
    // The list's mode is saved and restored, so only a disabled item is grayed.
    int16_t mode = port.GetTextState().mode;
    if (!it->enabled) port.TextMode(gfx::mode::grayishTextOr);
    port.MoveTo(cell.left + 2, cell.top + GetFontInfo().ascent);
    port.DrawString((*it)());
    port.TextMode(mode);
}

ListPairFrames list_pair_frames(const gfx::Rect& area, int list_w, int caption_gap) {
    ListPairFrames f;
    ui::Column c(area, caption_gap);
    ui::Row captions = c.NextRow(18);
    f.left_caption = captions.Next(list_w, 18);
    f.right_caption = captions.NextFromRight(list_w, 18);
    const int list_h = area.bottom - c.Top();
    ui::Row lists = c.NextRow(list_h, 16);
    f.left = lists.Next(list_w, list_h);
    f.right = lists.NextFromRight(list_w, list_h);
    const gfx::Rect middle = lists.Rest(list_h);
    ui::Column buttons(middle, 12);
    // The two 28-high buttons and their 12-pixel gap are 68 high, so starting 34 above the middle
    // centres them: a 200-high list puts them from 66 to 134.
    buttons.Space(list_h / 2 - 34);
    f.add = buttons.Next(middle.width(), 28);
    f.remove = buttons.Next(middle.width(), 28);
    return f;
}

ListPairPanes add_list_pair_panes(ui::View* super, const ListPair& ids, const ListPairFrames& f,
                                  const char* left_caption, const char* right_caption) {
    const gfx::TextState font;
    ListPairPanes p;
    if (left_caption != nullptr) new ui::StaticText(super, 0, f.left_caption, left_caption);
    p.left = new ItemListBox(super, ids.left, f.left, font);
    // "Add »" and "« Remove", in Mac Roman.
    p.add = new ui::PushButton(super, ids.add, f.add, "Add \xC8", ids.add);
    p.remove = new ui::PushButton(super, ids.remove, f.remove, "\xC7 Remove", ids.remove);
    if (right_caption != nullptr) new ui::StaticText(super, 0, f.right_caption, right_caption);
    p.right = new ItemListBox(super, ids.right, f.right, font);
    return p;
}

void add_list_pair(ui::View* window, const ListPair& ids, const char* left_caption,
                   const char* right_caption, int width, int top, int list_w, int list_h) {
    const ListPairFrames f = list_pair_frames(ui::InsideMargins(width, top + list_h, 20, 14, 20, 0),
                                              list_w, top - 14 - 18);
    add_list_pair_panes(window, ids, f, left_caption, right_caption);
}

}  // namespace tolvane
