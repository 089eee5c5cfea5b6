// The table of a graph window in table mode: one row per x value of the last column that has
// points, the x column first and one column per curve (interpolated at each row's x, blank outside
// its data), with scrolling, printing over several pages, copying, saving as tab- or
// comma-separated text and dragging as text.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/printing/printable.h"
#include "storage/textstyle.h"
#include "engine/interpolate.h"
#include "platform/ui/controls.h"
#include "graphs/drag_source.h"

namespace tolvane {

class OutputWindow;

// Text traits of the table's numbers.
constexpr int16_t kTableTextTraits = 135;
// The save dialog's formats (string list: 4-character file type, then the text shown).
constexpr int16_t kTableFormats = 129;

class TableView : public ui::View,
                  public ui::Commander,
                  public ui::Listener,
                  public Printable,
                  public DragSource {
public:
    struct YData {
        XYInterpolate data;
        std::string name;
        int start = 0;  // offset of the column from the end of the x column
        double first = 0, last = 0;
        bool exists(double x) const { return first <= x && x <= last; }
    };

    // With its horizontal (pane 2) and vertical (pane 3) scroll bars, inside `frame` of the
    // window; the window is its super-commander.
    TableView(OutputWindow* w, ui::PaneIDT id, const gfx::Rect& frame);
    ~TableView() override;

    void clear();
    // Appends a column (null data: an empty column); one with points becomes the row source.
    void add_data(const RCPtr<XYDataset>& data, const std::string& name);
    void rebuild(const std::string& xtitle, const TextStyle& style);
    bool empty() const { return !source_; }
    int rows() const { return nrows_; }  // with the header row
    int columns() const { return static_cast<int>(cols_.size()); }
    const std::string& column_name(int i) const { return cols_[static_cast<size_t>(i)].name; }

    // The text form: the x title and the column names, then a carriage return before every row;
    // values through fmtdec with 6 digits, blank where a column does not cover x.
    void write(std::ostream& os, char sep);
    std::string text(char sep);
    void copy();
    void save();

    // Scrolling (pixels).
    int hscroll() const { return hscroll_; }
    int vscroll() const { return vscroll_; }
    void scroll_to(int h, int v);
    void adjust_scrollbars();

    // Printable.
    int countPages(const gfx::Rect& pageArea, float scale) const override;
    void printPage(gfx::Port& port, const gfx::Rect& pageArea, float scale, int page) override;
    void printCleanup() override;

    ui::DragData sendDragData(ui::DragFlavor flavor) override;

    void DrawSelf(gfx::Port& port) override;
    void ClickSelf(const ui::MouseDown& m) override;
    void ResizeFrameBy(int32_t dw, int32_t dh) override;
    bool ObeyCommand(ui::CommandT command, void* param) override;
    void FindCommandStatus(ui::CommandT command, ui::CommandStatus& status) override;
    void ListenToMessage(ui::MessageT message, void* param) override;

    // The fonts: numbers (text traits 135) and the header (the document's style).
    static gfx::TextState data_font();
    gfx::TextState header_font() const;

private:
    struct PData;
    gfx::Rect view_rect() const;
    void draw_cell(gfx::Port& port, int row, int col, const gfx::Rect& view);
    double x_at(int row) const;  // row >= 1
    std::string value_text(int row, int col);

    OutputWindow* w_;
    RCPtr<XYDataset> source_;
    std::vector<YData> cols_;
    std::string xtitle_;
    TextStyle style_;
    int number_width_ = 0, row_height_ = 0, row_base_ = 0, header_height_ = 0, header_base_ = 0;
    int xwidth_ = 0, total_width_ = 0, nrows_ = 0, ncols_ = 0;
    int hscroll_ = 0, vscroll_ = 0;
    ui::ScrollBar* hbar_ = nullptr;
    ui::ScrollBar* vbar_ = nullptr;
    mutable std::unique_ptr<PData> pdata_;
};

}  // namespace tolvane
