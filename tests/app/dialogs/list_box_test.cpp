/*
 * Tests ItemListBox, whose rows are Item objects that return their text through operator().
 * Selection changes by clicks and by set_select, and each change is broadcast to listeners with a
 * null parameter; a double click is broadcast with a non-null one. Double clicks are recognised
 * from event timestamps measured against the application's double-click interval, and each gesture
 * is broadcast once. Disabled rows cannot be selected, out-of-range indices change nothing, and
 * drawing is checked through a recorded Picture's text description.
 */
#include "app/dialogs/list_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "platform/ui/application.h"
#include "platform/ui/window.h"

using namespace tolvane;

namespace {

// A minimal row that returns the string it was made with.
struct Text : ItemListBox::Item {
    explicit Text(std::string s) : s(std::move(s)) {}
    std::string operator()() const override { return s; }
    std::string s;
};

struct Heard : ui::Listener {
    std::vector<std::string> log;
    void ListenToMessage(ui::MessageT m, void* p) override {
        // Logs the message number, which equals the 4 given to the constructor, then "double" when
        // the parameter is non-null and "changed" when it is null.
        log.push_back(std::to_string(m) + (p != nullptr ? " double" : " changed"));
    }
};

class ListFixture : public ::testing::Test {
protected:
    void SetUp() override {
        w = new ui::WindowPane(ui::Application::Get(), ui::Rect::FromSize(50, 50, 240, 200), 0);
        gfx::TextState t;
        t.font = gfx::font::geneva;
        t.size = 12;
        list = new ItemListBox(w, 4, ui::Rect::FromSize(10, 10, 200, 120), t);
        // The rows are added before the listener is attached, so adding them leaves nothing in the
        // log.
        for (const char* s : {"alpha", "beta", "gamma", "delta"}) list->add_item(new Text(s));
        list->AddListener(&heard);
        w->Select();
        // Two events are processed before the test starts, after the window has been selected.
        for (int i = 0; i < 2; ++i) ui::Application::Get()->ProcessNextEvent();
    }
    void TearDown() override {
        w->DoClose();
        ui::Application::Get()->ProcessNextEvent();
    }
    QPoint row_point(int index) const {
        // Returns the vertical middle of row index: with a row height of 16, row 2 gives 2*16 + 8
        // = 40. x = 20 lies inside the 200-wide box.
        return QPoint(20, index * list->GetRowHeight() + list->GetRowHeight() / 2);
    }
    ui::WindowPane* w;
    ItemListBox* list;
    Heard heard;
};

}  // namespace

TEST_F(ListFixture, ClicksSelectAndADoubleClickBroadcastsOnce) {
    QWidget* lw = list->GetWidget();
    QTest::mouseClick(lw, Qt::LeftButton, {}, row_point(1));
    EXPECT_EQ(list->get_select(), 1);
    EXPECT_EQ(heard.log, (std::vector<std::string>{"4 changed"}));
    heard.log.clear();
    // The double click on row 2 logs one change and one "double"; the third click that follows
    // adds nothing.
    QTest::mouseDClick(lw, Qt::LeftButton, {}, row_point(2));
    QTest::mouseClick(lw, Qt::LeftButton, {}, row_point(2));  // a third click
    EXPECT_EQ(heard.log, (std::vector<std::string>{"4 changed", "4 double"}));
    EXPECT_EQ(list->get_select(), 2);
}

namespace {

// A mouse event as the window system delivers it, with its event time (ms).
void send_mouse(QWidget* w, QEvent::Type type, QPoint at, quint64 when) {
    // The button counts as held for presses and double-click events but not after a release. The
    // timestamp is set explicitly so that the interval check sees controlled times.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, held,
                  Qt::NoModifier);
    e.setTimestamp(when);
    QApplication::sendEvent(w, &e);
}

}  // namespace

// Every case clicks row 1 only; the expected logs show that the toolkit's own double-click event,
// at the same time as a press or in its place, counts once.
TEST_F(ListFixture, ClicksCountByTheirEventTimesAndTheDoubleClickEventCountsOnce) {
    QWidget* lw = list->GetWidget();
    const quint64 interval = static_cast<quint64>(QApplication::doubleClickInterval());
    struct Case {
        const char* name;
        std::vector<std::pair<QEvent::Type, quint64>> events;  // at row 1, times from a base
        std::vector<std::string> want;
    } cases[] = {
        {"press, release, press within the interval",
         {{QEvent::MouseButtonPress, 0},
          {QEvent::MouseButtonRelease, 40},
          {QEvent::MouseButtonPress, 120},
          {QEvent::MouseButtonRelease, 160}},
         {"4 changed", "4 double"}},
        {"the toolkit's double-click event after the second press",
         {{QEvent::MouseButtonPress, 0},
          {QEvent::MouseButtonRelease, 40},
          {QEvent::MouseButtonPress, 120},
          {QEvent::MouseButtonDblClick, 120},
          {QEvent::MouseButtonRelease, 160}},
         {"4 changed", "4 double"}},
        {"the double-click event in place of the second press",
         {{QEvent::MouseButtonPress, 0},
          {QEvent::MouseButtonRelease, 40},
          {QEvent::MouseButtonDblClick, 120},
          {QEvent::MouseButtonRelease, 160}},
         {"4 changed", "4 double"}},
        {"second press after the interval",
         {{QEvent::MouseButtonPress, 0},
          {QEvent::MouseButtonRelease, 40},
          {QEvent::MouseButtonPress, interval + 1},
          {QEvent::MouseButtonRelease, interval + 40}},
         {"4 changed"}},
        {"a triple click broadcasts once",
         {{QEvent::MouseButtonPress, 0},
          {QEvent::MouseButtonRelease, 20},
          {QEvent::MouseButtonPress, 60},
          {QEvent::MouseButtonDblClick, 60},
          {QEvent::MouseButtonRelease, 80},
          {QEvent::MouseButtonPress, 120},
          {QEvent::MouseButtonRelease, 140}},
         {"4 changed", "4 double"}},
    };
    // base starts large and moves forward by 100 intervals for each case, so a case's first press
    // can never fall within the interval of the previous case's clicks.
    quint64 base = 1000000;
    for (const Case& c : cases) {
        // Clearing the selection first makes the first press of each case log "changed".
        list->set_select(-1);
        heard.log.clear();
        base += 100 * interval;  // far from the previous case
        for (const auto& [type, t] : c.events) send_mouse(lw, type, row_point(1), base + t);
        EXPECT_EQ(heard.log, c.want) << c.name;
        EXPECT_EQ(list->get_select(), 1) << c.name;
    }
}

TEST_F(ListFixture, DisabledRowsCannotBeSelected) {
    list->set_select(2);
    // set_select(2) then replaces selection 1 with -1 rather than leaving it, and a click on the
    // disabled row also clears it; a negative index such as -5 leaves -1.
    list->enable_item(2, false);  // disabling the selected row clears the selection
    EXPECT_EQ(list->get_select(), -1);
    EXPECT_EQ(list->get_sel_item(), nullptr);
    list->set_select(1);
    list->set_select(2);
    EXPECT_EQ(list->get_select(), -1);
    list->set_select(1);
    QTest::mouseClick(list->GetWidget(), Qt::LeftButton, {}, row_point(2));
    EXPECT_EQ(list->get_select(), -1);
    list->set_select(-5);
    EXPECT_EQ(list->get_select(), -1);
}

TEST_F(ListFixture, OutOfRangeIndicesFindNothingAndChangeNothing) {
    // With four rows, 4 and -1 are just out of range, and every call with them leaves the count
    // and selection unchanged.
    EXPECT_EQ(list->get_item(4), nullptr);
    EXPECT_EQ(list->get_item(-1), nullptr);
    list->remove_item(4);
    list->remove_item(-1);
    list->enable_item(9, false);
    list->set_select(9);
    EXPECT_EQ(list->count_items(), 4);
    EXPECT_EQ(list->CountRows(), 4);
    EXPECT_EQ(list->get_select(), -1);
    list->set_select(3);
    // Removing row 1 moves the selected row 3 ("delta") to index 2; inserting at 0 then moves it
    // to 3. remove_all empties the list and clears the selection.
    list->remove_item(1);
    EXPECT_EQ(list->get_select(), 2);  // the selection moves with its row
    EXPECT_EQ((*list->get_sel_item())(), "delta");
    list->insert_item(0, new Text("first"));
    EXPECT_EQ((*list->get_item(0))(), "first");
    EXPECT_EQ(list->get_select(), 3);
    list->remove_all();
    EXPECT_EQ(list->count_items(), 0);
    EXPECT_EQ(list->get_select(), -1);
}

TEST_F(ListFixture, RowsAreDrawnTwoPixelsInOnTheAscentBaselineAndDisabledOnesGrayed) {
    list->enable_item(1, false);
    gfx::Picture p = list->RecordDrawing();
    std::string d = p.Describe();
    const int a = list->GetFontInfo().ascent, h = list->GetRowHeight();
    // Each row's text starts at x = 2 on a baseline one ascent below the row's top: row 0 at a,
    // row 1 at h + a.
    EXPECT_NE(d.find("DrawString 2 " + std::to_string(a) + " \"alpha\""), std::string::npos) << d;
    EXPECT_NE(d.find("DrawString 2 " + std::to_string(h + a) + " \"beta\""), std::string::npos);
    // The grayed mode is set for beta and put back for gamma.
    size_t beta = d.find("\"beta\""), gamma = d.find("\"gamma\"");
    size_t gray = d.find("mode 49", d.rfind("DrawString", beta - 1) - 0);
    // These checks only require that "mode 49" occurs before the beta text and "mode 1" before the
    // gamma text.
    EXPECT_LT(d.rfind("mode 49", beta), beta);
    EXPECT_LT(d.rfind("mode 1", gamma), gamma);
    (void)gray;
}
