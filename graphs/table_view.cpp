/*
 * Shows a graph's curves as a scrollable table of numbers and turns the same table into printed
 * pages, clipboard or saved text and drag data. Columns are appended with add_data, and rebuild
 * then measures fonts and column offsets from the row source, the last column added with points;
 * drawing, scrolling and printing all read those measured fields, so rebuild must follow any
 * change of columns or style. On screen the header row and the x column stay put while data cells
 * scroll under them by hscroll_ and vscroll_ pixels. Printing lays out pages in countPages and
 * keeps the layout in pdata_ until printCleanup.
 */
#include "graphs/table_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>

#include "app/dialogs/commands.h"
#include "app/documents/document.h"
#include "results/plot/drawing.h"
#include "app/dialogs/errors.h"
#include "results/numfmt.h"
#include "app/dialogs/output_file.h"
#include "app/prefs/prefs.h"
#include "platform/ui/services.h"
#include "platform/ui/window.h"
#include "results/graph_logic.h"
#include "graphs/graph_print.h"
#include "graphs/output_window.h"

namespace tolvane {

namespace {

// Space kept at the right and bottom for the scroll bars, and the thickness given to each bar.
constexpr int kBar = 15;  // scroll bar thickness
constexpr int kDigits = 6;
// Measured in the data font to give every number column the same minimum width.
const char* const widest_number = "-0.00000e-00";
const gfx::RGBColor grid_gray{0x8888, 0x8888, 0x8888};
const gfx::RGBColor not_finite_red{0xDDDD, 0x0000, 0x0000};

// Keeps a scaled font size inside int16_t, so a very large print scale cannot wrap the size
// around.
int16_t clamp16(long v) { return static_cast<int16_t>(std::clamp<long>(v, -32768, 32767)); }

}  // namespace

// The layout of a printout, made by countPages for the printer's fonts.
struct TableView::PData {
    gfx::TextState data, header;
    int baseline = 0, row_height = 0, gap = 0, header_ascent = 0, header_height = 0, xwidth = 0;
    std::vector<int> widths;      // of every column, gap included
    std::vector<int> page_first;  // first column of every horizontal page
    int rows_per_page = 1;
};

gfx::TextState TableView::data_font() {
    gfx::TextState t;
    t.font = gfx::font::helvetica;
    t.face = 0;
    t.size = 10;
    return t;
}

gfx::TextState TableView::header_font() const {
    gfx::TextState t;
    t.font = style_.font;
    t.face = style_.face;
    // A style with no positive size falls back to 12 points.
    t.size = style_.size > 0 ? style_.size : 12;
    return t;
}

TableView::TableView(OutputWindow* w, ui::PaneIDT id, const gfx::Rect& frame)
    : ui::View(w, id, frame), ui::Commander(w), w_(w) {
    drawsSelf_ = true;
    SetBackColor(ToPortColor(Prefs.table_back));
    const int W = frame.width(), H = frame.height();
    // Each bar's length is at least 1 pixel, so a frame narrower than kBar still yields a valid
    // rectangle; both report to this view through ListenToMessage.
    hbar_ =
        new ui::ScrollBar(this, 2, gfx::Rect::FromSize(0, H - kBar, std::max(1, W - kBar), kBar),
                          ui::msg::Nothing, 0, 0, 0, false);
    vbar_ =
        new ui::ScrollBar(this, 3, gfx::Rect::FromSize(W - kBar, 0, kBar, std::max(1, H - kBar)),
                          ui::msg::Nothing, 0, 0, 0, true);
    hbar_->AddListener(this);
    vbar_->AddListener(this);
    style_ = Prefs.text_style;
}

TableView::~TableView() = default;

void TableView::clear() {
    // Dropping source_ makes empty() true, so printing, copying and saving are disabled until a
    // column with points is added again.
    source_.clear();
    cols_.clear();
    number_width_ = row_height_ = row_base_ = header_height_ = header_base_ = 0;
    xwidth_ = total_width_ = nrows_ = ncols_ = 0;
    Refresh();
}

void TableView::add_data(const RCPtr<XYDataset>& data, const std::string& name) {
    YData y;
    y.data.attach(data);
    y.name = name;
    // An empty or null dataset keeps first above last, so exists() is false for every x and the
    // column prints blank.
    y.first = std::numeric_limits<double>::infinity();
    y.last = -std::numeric_limits<double>::infinity();
    if (data && data->getN() > 0) {
        y.first = data->getX(0);
        y.last = data->getX(data->getN() - 1);
        // Each column with points replaces the row source, so the rows come from the last such
        // column added.
        source_ = data;
    }
    cols_.push_back(std::move(y));
}

// Does nothing but re-fit the scroll bars when no column has points, leaving the previous title
// and style.
void TableView::rebuild(const std::string& xtitle, const TextStyle& style) {
    if (source_) {
        xtitle_ = xtitle;
        style_ = style;
        // One extra row for the header, and below one extra column for x; draw_cell and value_text
        // index rows and columns from 1 for data.
        nrows_ = source_->getN() + 1;
        ncols_ = static_cast<int>(cols_.size()) + 1;
        const gfx::TextState data = data_font(), head = header_font();
        const gfx::FontInfo df = gfx::FontMetrics(data), hf = gfx::FontMetrics(head);
        number_width_ = gfx::TextWidth(data, widest_number) + 5;
        row_height_ = df.ascent + df.descent + 3;
        row_base_ = df.ascent + 1;
        header_height_ = hf.ascent + hf.descent + 3;
        header_base_ = hf.ascent + 1;
        // A column is as wide as its title plus 5 pixels or as the widest number, whichever is
        // larger; the x column is measured the same way.
        xwidth_ = std::max(gfx::TextWidth(head, xtitle_) + 5, number_width_);
        int start = 0;
        for (YData& c : cols_) {
            c.start = start;
            // Each start is the sum of the widths before it, measured from the x column's right
            // edge, so three columns 80, 90 and 80 wide start at 0, 80 and 170 and total_width_ is
            // 250.
            start += std::max(gfx::TextWidth(head, c.name) + 5, number_width_);
        }
        total_width_ = start;
    }
    adjust_scrollbars();
}

// Table row 1 is point 0 of the row source, because row 0 is the header.
double TableView::x_at(int row) const { return source_->getX(row - 1); }

std::string TableView::value_text(int row, int col) {
    if (col == 0) return fmtdec(x_at(row), kDigits);
    YData& c = cols_[static_cast<size_t>(col - 1)];
    const double x = x_at(row);
    // Outside the column's x range the cell is blank rather than extrapolated.
    if (!c.exists(x)) return {};
    return fmtdec(c.data(x), kDigits);
}

void TableView::write(std::ostream& os, char sep) {
    ui::BusyCursor busy;
    // Set before anything is written, so a failing stream throws to the caller, which copy and
    // save catch and report.
    os.exceptions(std::ios::badbit | std::ios::failbit);
    if (!source_) return;
    os << table_field(xtitle_, sep);
    for (const YData& c : cols_) os << sep << table_field(c.name, sep);
    const int n = source_->getN();
    for (int i = 0; i < n; ++i) {
        const double x = source_->getX(i);
        // A carriage return goes before each row rather than after, so the text ends without a
        // line break.
        os << '\r' << fmtdec(x, kDigits);
        for (YData& c : cols_) {
            os << sep;
            if (c.exists(x)) os << fmtdec(c.data(x), kDigits);
        }
    }
}

std::string TableView::text(char sep) {
    std::ostringstream os;
    write(os, sep);
    return os.str();
}

void TableView::copy() {
    try {
        ui::Clipboard::Get().PutText(text('\t'));
    } catch (const std::exception& e) {
        error_msg("could not copy table to clipboard", e);
    }
}

void TableView::save() {
    TolvaneDoc& doc = w_->doc();
    OutputFile f(&doc.GetDescriptor(), "Table", kTableFormats);
    if (!f.ok()) return;
    // Comma-separated only for that one file type; every other choice writes tabs.
    const char sep = f.type() == FourCC("CSV ") ? ',' : '\t';
    try {
        auto out = f.open(FourCC("XCEL"), FourCC("TEXT"));
        write(*out, sep);
        // Closing flushes the output, so the fail check after it also catches errors from the
        // final flush.
        out->close();
        if (out->fail()) throw ui::PlatformError(5, "write failed");
    } catch (const std::exception& e) {
        f.report(e);
    }
}

// ---- Drawing and scrolling

gfx::Rect TableView::view_rect() const {
    // Leaves out the scroll bars and a 1-pixel border on the left and top, where DrawSelf draws
    // its black frame lines.
    gfx::Rect r = GetLocalFrame();
    r.right -= kBar;
    r.bottom -= kBar;
    r.left += 1;
    r.top += 1;
    return r;
}

void TableView::DrawSelf(gfx::Port& port) {
    const gfx::Rect v = view_rect();
    port.RGBBackColor(ToPortColor(Prefs.table_back));
    port.EraseRect(v);
    port.RGBForeColor(gfx::kBlack);
    port.MoveTo(v.left - 1, v.bottom - 1);
    port.LineTo(v.left - 1, v.top - 1);
    port.LineTo(v.right - 1, v.top - 1);
    // Only the background and frame are drawn for an empty table.
    if (!source_ || nrows_ < 1) return;
    // The rows and columns under the view.
    const int last_row = std::min(
        nrows_ - 1, (v.height() - header_height_ + vscroll_) / std::max(1, row_height_) + 1);
    // With 15-pixel rows and vscroll_ 30, rows 1 and 2 are scrolled past and drawing starts at row
    // 3.
    const int first_row = std::max(1, vscroll_ / std::max(1, row_height_) + 1);
    int first_col = 1, last_col = 0;
    // Finds the span of columns that overlap the data area: columns whose right edge is hidden
    // behind the x column are skipped, and the loop stops at the first one starting past the right
    // edge; last_col stays 0 when none is visible.
    for (int c = 1; c < ncols_; ++c) {
        const YData& y = cols_[static_cast<size_t>(c - 1)];
        const int left = v.left + xwidth_ + y.start - hscroll_;
        const int right = c < ncols_ - 1
                              ? v.left + xwidth_ + cols_[static_cast<size_t>(c)].start - hscroll_
                              : v.left + xwidth_ + total_width_ - hscroll_;
        if (right <= v.left + xwidth_) {
            first_col = c + 1;
            continue;
        }
        if (left >= v.right) break;
        last_col = c;
    }
    for (int c = first_col; c <= last_col; ++c) draw_cell(port, 0, c, v);
    // The top-left cell is drawn after the header cells; the x column cells are drawn on every
    // visible row.
    draw_cell(port, 0, 0, v);
    for (int r = first_row; r <= last_row; ++r) {
        draw_cell(port, r, 0, v);
        for (int c = first_col; c <= last_col; ++c) draw_cell(port, r, c, v);
    }
}

void TableView::draw_cell(gfx::Port& port, int row, int col, const gfx::Rect& v) {
    gfx::Rect cell;
    if (col == 0) {
        cell.left = v.left;
        cell.right = v.left + xwidth_;
    } else {
        const YData& y = cols_[static_cast<size_t>(col - 1)];
        cell.left = v.left + xwidth_ + y.start - hscroll_;
        // The last column ends at total_width_, the others at the next column's start.
        cell.right = col < ncols_ - 1
                         ? v.left + xwidth_ + cols_[static_cast<size_t>(col)].start - hscroll_
                         : v.left + xwidth_ + total_width_ - hscroll_;
    }
    if (row == 0) {
        cell.top = v.top;
        cell.bottom = v.top + header_height_;
    } else {
        cell.top = v.top + header_height_ + (row - 1) * row_height_ - vscroll_;
        cell.bottom = cell.top + row_height_;
    }
    // Data cells scroll under the header row and the x column, which stay.
    gfx::Rect area = v;
    if (row > 0) area.top = v.top + header_height_;
    if (col > 0) area.left = v.left + xwidth_;
    const gfx::Rect clip = cell.intersect(area);
    // Cells wholly outside the visible area are skipped before any port state is saved.
    if (clip.empty()) return;
    gfx::PortState saved(port);
    port.ClipRect(clip);
    std::string s;
    bool red = false;
    if (row == 0) {
        port.SetTextState(header_font());
        s = col == 0 ? xtitle_ : cols_[static_cast<size_t>(col - 1)].name;
    } else {
        port.SetTextState(data_font());
        s = value_text(row, col);
        // A data cell is red when its interpolated value is not finite; blank cells are never red,
        // and x values are red when not finite.
        if (!s.empty() && col > 0) {
            YData& c = cols_[static_cast<size_t>(col - 1)];
            red = !std::isfinite(c.data(x_at(row)));
        } else if (col == 0) {
            red = !std::isfinite(x_at(row));
        }
    }
    port.RGBForeColor(red ? not_finite_red : gfx::kBlack);
    port.MoveTo(cell.left + 2, cell.top + (row == 0 ? header_base_ : row_base_));
    port.DrawString(s);
    // The grid: grey edges, black under the header and right of the x column.
    port.RGBForeColor(row == 0 ? gfx::kBlack : grid_gray);
    port.MoveTo(cell.left, cell.bottom - 1);
    port.LineTo(cell.right - 1, cell.bottom - 1);
    port.RGBForeColor(col == 0 ? gfx::kBlack : grid_gray);
    port.MoveTo(cell.right - 1, cell.top);
    port.LineTo(cell.right - 1, cell.bottom - 1);
}

void TableView::scroll_to(int h, int v) {
    // Clamped to 0 through each bar's maximum, so callers may pass any offset and the bars are set
    // without notifying this view again.
    hscroll_ = std::clamp(h, 0, std::max(0, hbar_->GetMaxValue()));
    vscroll_ = std::clamp(v, 0, std::max(0, vbar_->GetMaxValue()));
    hbar_->SetValueQuietly(hscroll_);
    vbar_->SetValueQuietly(vscroll_);
    Refresh();
}

void TableView::adjust_scrollbars() {
    const gfx::Rect v = view_rect();
    const int data_w = v.width() - xwidth_, data_h = v.height() - header_height_;
    const int hmax = std::max(0, total_width_ - data_w);
    // With 100 points, 15-pixel rows, a 20-pixel header and a 200-pixel view, the vertical maximum
    // is 1500 + 20 - 200 = 1320; content that fits gives 0.
    const int vmax = std::max(0, (nrows_ - 1) * row_height_ + header_height_ - v.height());
    hbar_->SetMaxValue(hmax);
    vbar_->SetMaxValue(vmax);
    hbar_->SetPageSize(std::max(1, data_w));
    vbar_->SetPageSize(std::max(1, data_h));
    // Re-clamps the current offsets against the new maxima, so shrinking content never leaves the
    // view scrolled past its end.
    scroll_to(hscroll_, vscroll_);
}

void TableView::ResizeFrameBy(int32_t dw, int32_t dh) {
    ui::View::ResizeFrameBy(dw, dh);
    const gfx::Rect f = GetLocalFrame();
    // The bars are moved and resized to stay on the bottom and right edges before the maxima are
    // recomputed for the new size.
    hbar_->PlaceInSuperAt(0, f.height() - kBar);
    hbar_->ResizeFrameTo(std::max(1, f.width() - kBar), kBar);
    vbar_->PlaceInSuperAt(f.width() - kBar, 0);
    vbar_->ResizeFrameTo(kBar, std::max(1, f.height() - kBar));
    adjust_scrollbars();
}

void TableView::ListenToMessage(ui::MessageT message, void* param) {
    if (message == ui::msg::ScrollAction && param != nullptr) {
        const auto* a = static_cast<const ui::ScrollAction*>(param);
        const bool horizontal = a->bar == hbar_;
        const gfx::Rect v = view_rect();
        int step = 0;
        switch (a->part) {
        // Arrows move by one number column's width or one row; page clicks move by the data area's
        // width or height, the header and x column excluded.
        case ui::ScrollBar::kUpArrow: step = -(horizontal ? number_width_ : row_height_); break;
        case ui::ScrollBar::kDownArrow: step = horizontal ? number_width_ : row_height_; break;
        case ui::ScrollBar::kPageUp:
            step = -(horizontal ? v.width() - xwidth_ : v.height() - header_height_);
            break;
        case ui::ScrollBar::kPageDown:
            step = horizontal ? v.width() - xwidth_ : v.height() - header_height_;
            break;
        default: break;
        }
        if (horizontal)
            scroll_to(hscroll_ + step, vscroll_);
        else
            scroll_to(hscroll_, vscroll_ + step);
    } else if (message == ui::msg::ThumbDragged) {
        // A thumb drag reads both bars' values, so the other bar's position is carried along
        // unchanged.
        scroll_to(hbar_->GetValue(), vbar_->GetValue());
    }
}

// ---- Commands and the mouse

bool TableView::ObeyCommand(ui::CommandT c, void* param) {
    switch (c) {
    case cmd::Print:
        // The four table commands are always handled here, even when empty, so they are never
        // passed on to the window.
        if (!empty()) print_view(*this);
        return true;
    case cmd::PrintPreview:
        if (!empty()) preview_view(*this);
        return true;
    case cmd::Copy:
        if (!empty()) copy();
        return true;
    case cmd::SaveWindowAs:
        if (!empty()) save();
        return true;
    default: return ui::Commander::ObeyCommand(c, param);
    }
}

void TableView::FindCommandStatus(ui::CommandT c, ui::CommandStatus& status) {
    switch (c) {
    case cmd::Print:
        status.enabled = !empty();
        status.name = "Print Table\xC9";
        return;
    case cmd::PrintPreview: status.enabled = !empty(); return;
    case cmd::Copy:
        status.enabled = !empty();
        status.name = "Copy Table";
        return;
    case cmd::SaveWindowAs:
        status.enabled = !empty();
        status.name = "Save Table As\xC9";
        return;
    default: ui::Commander::FindCommandStatus(c, status);
    }
}

void TableView::ClickSelf(const ui::MouseDown& m) {
    // A double click asks the window to choose variables instead of starting a drag.
    if (m.clickCount >= 2) {
        ui::ResetClickCount();
        w_->ObeyCommand(cmd::ChooseVariables, nullptr);
        return;
    }
    if (empty()) return;
    const gfx::Rect content = w_->GetContentBounds();
    const gfx::Rect mine = GetFrameInWindow();
    // The drag outline is the view's data rectangle moved into window coordinates by the view's
    // frame and the window's content origin.
    doDrag(*this, m.where, ui::DragFlavor::Text,
           view_rect().offset(mine.left + content.left, mine.top + content.top));
}

ui::DragData TableView::sendDragData(ui::DragFlavor flavor) {
    // Only text is offered; any other flavour throws.
    if (flavor != ui::DragFlavor::Text) throw ui::PlatformError(-1854, "flavour not offered");
    ui::DragData d;
    d.text = text('\t');
    return d;
}

// ---- Printing

int TableView::countPages(const gfx::Rect& r, float scale) const {
    // The layout is rebuilt on every call and kept in the mutable pdata_ for printPage; fonts are
    // scaled, and the gap is 12 points scaled.
    pdata_ = std::make_unique<PData>();
    PData& p = *pdata_;
    p.data = data_font();
    p.data.size = clamp16(std::lround(p.data.size * scale));
    p.header = header_font();
    p.header.size = clamp16(std::lround(p.header.size * scale));
    const gfx::FontInfo df = gfx::FontMetrics(p.data), hf = gfx::FontMetrics(p.header);
    p.row_height = df.ascent + df.descent + df.leading;
    p.baseline = df.ascent + df.leading;
    p.header_ascent = hf.ascent;
    p.header_height = hf.ascent + hf.descent + hf.leading;
    p.gap = static_cast<int>(std::lround(12 * scale));
    const int number = gfx::TextWidth(p.data, widest_number);
    p.xwidth = std::max(gfx::TextWidth(p.header, xtitle_), number);
    for (const YData& c : cols_)
        p.widths.push_back(std::max(gfx::TextWidth(p.header, c.name), number) + p.gap);
    const int room = r.width() - p.xwidth;
    // Packs columns into horizontal pages: each page takes its first column even if too wide, then
    // adds columns while they fit in the room right of the x column. Widths 100, 100 and 100 with
    // room 250 give page_first {0, 2}.
    for (size_t c = 0; c < p.widths.size();) {
        p.page_first.push_back(static_cast<int>(c));
        int used = p.widths[c++];
        while (c < p.widths.size() && room - used >= p.widths[c]) used += p.widths[c++];
    }
    if (p.page_first.empty()) p.page_first.push_back(0);
    p.rows_per_page = std::max(1, (r.height() - p.header_height) / std::max(1, p.row_height));
    const int points = source_ ? source_->getN() : 0;
    // Rows are split into pages rounding up, at least one; 250 points at 50 rows a page gives 5,
    // and two horizontal pages make 10 in all.
    const int down = std::max(1, (points + p.rows_per_page - 1) / p.rows_per_page);
    return static_cast<int>(p.page_first.size()) * down;
}

void TableView::printPage(gfx::Port& port, const gfx::Rect& r, float scale, int page) {
    if (!pdata_) countPages(r, scale);
    const PData& p = *pdata_;
    if (!source_) return;
    const int across = static_cast<int>(p.page_first.size());
    // Pages run across first: with two horizontal pages, page 3 is the second horizontal page of
    // the second row band.
    const int hp = page % across, vp = page / across;
    const int first = p.page_first[static_cast<size_t>(hp)];
    const int end = hp + 1 < across ? p.page_first[static_cast<size_t>(hp + 1)]
                                    : static_cast<int>(cols_.size());
    gfx::PortState saved(port);
    port.RGBForeColor(gfx::kBlack);
    // Column lefts on this page.
    std::vector<int> lefts;
    int x = r.left + p.xwidth;
    for (int c = first; c < end; ++c) {
        lefts.push_back(x);
        x += p.widths[static_cast<size_t>(c)];
    }
    port.SetTextState(p.header);
    const int header_base = r.top + p.header_ascent;
    port.MoveTo(r.left, header_base);
    port.DrawString(xtitle_);
    for (int c = first; c < end; ++c) {
        const int left = lefts[static_cast<size_t>(c - first)];
        // A column reaching past the page's right edge is not drawn, and neither are the columns
        // after it on that page.
        if (left + p.widths[static_cast<size_t>(c)] > r.right) break;
        // Each column's gap is left before its text, so names and numbers begin gap points after
        // the column's left edge.
        port.MoveTo(left + p.gap, header_base);
        port.DrawString(cols_[static_cast<size_t>(c)].name);
    }
    port.SetTextState(p.data);
    const int n = source_->getN();
    int top = r.top + p.header_height;
    // Rows stop at the data's end or at the first row that would cross the page's bottom.
    for (int i = vp * p.rows_per_page; i < n && top + p.row_height <= r.bottom;
         ++i, top += p.row_height) {
        const double xv = source_->getX(i);
        const int base = top + p.baseline;
        port.MoveTo(r.left, base);
        port.DrawString(fmtdec(xv, kDigits));
        for (int c = first; c < end; ++c) {
            YData& y = cols_[static_cast<size_t>(c)];
            const int left = lefts[static_cast<size_t>(c - first)];
            if (left + p.widths[static_cast<size_t>(c)] > r.right) break;
            if (!y.exists(xv)) continue;
            port.MoveTo(left + p.gap, base);
            port.DrawString(fmtdec(y.data(xv), kDigits));
        }
    }
}

// The next countPages builds a fresh layout; printPage without one builds its own from its
// arguments.
void TableView::printCleanup() { pdata_.reset(); }

}  // namespace tolvane
