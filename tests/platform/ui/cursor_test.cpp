#include "platform/ui/cursor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QTest>

#include "platform/ui/application.h"
#include "platform/ui/pane.h"
#include "platform/ui/window.h"

using namespace tolvane;
using namespace tolvane::ui;

namespace {

// The toolkit's cursor over everything, or the arrow when the program sets none.
Qt::CursorShape toolkit_shape() {
    QCursor* c = QApplication::overrideCursor();
    return c != nullptr ? c->shape() : Qt::ArrowCursor;
}

gfx::Bitmap square(int side) {
    gfx::Bitmap b(16, 16);
    for (int v = 0; v < side; ++v)
        for (int h = 0; h < side; ++h) b.set(h, v, true);
    return b;
}

}  // namespace

TEST(Cursor, HiddenCoversBusyWhichCoversTheApplicationsCursor) {
    SetCursor(CursorShape::Plus);
    EXPECT_EQ(GetShownCursor(), ShownCursor::Plus);
    EXPECT_EQ(toolkit_shape(), Qt::CrossCursor);
    {
        BusyCursor busy;
        EXPECT_EQ(GetShownCursor(), ShownCursor::Watch);
        EXPECT_EQ(toolkit_shape(), Qt::WaitCursor);
        // Changing the cursor during a busy spell shows once the spell is over.
        SetCursor(CursorShape::IBeam);
        EXPECT_EQ(toolkit_shape(), Qt::WaitCursor);
        HideCursor();
        HideCursor();
        EXPECT_EQ(toolkit_shape(), Qt::BlankCursor);
        ShowCursor();
        EXPECT_TRUE(IsCursorHidden());  // one hide is still in force
        ShowCursor();
        EXPECT_FALSE(IsCursorHidden());
        ShowCursor();  // one too many does not hide it in advance
        EXPECT_EQ(toolkit_shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(GetShownCursor(), ShownCursor::IBeam);
    EXPECT_EQ(toolkit_shape(), Qt::IBeamCursor);
    HideCursor();
    ShowCursor();
    EXPECT_EQ(toolkit_shape(), Qt::IBeamCursor);
    // The arrow takes the program's cursor away, so that the toolkit's controls show their own.
    SetCursor(CursorShape::Arrow);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(Cursor, RegisteredCursorsGoByNumber) {
    RegisterCursor(128, square(7), square(9), gfx::Point{3, 4});
    SetCursor(int16_t{128});
    EXPECT_EQ(GetCursorShape(), CursorShape::Custom);
    EXPECT_EQ(GetCursorID(), 128);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BitmapCursor);
    EXPECT_EQ(QApplication::overrideCursor()->hotSpot(), QPoint(3, 4));
    // A number that was never registered gives the arrow.
    SetCursor(int16_t{999});
    EXPECT_EQ(GetCursorShape(), CursorShape::Arrow);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

namespace {

// A pane that wants the plus cursor over its left half.
class HalfPlus : public Pane {
public:
    HalfPlus(View* super) : Pane(super, 5, Rect::FromSize(10, 10, 100, 60)) { drawsSelf_ = true; }
    void AdjustMouseSelf(Point where, uint16_t mods) override {
        seen.push_back(where);
        modifiers = mods;
        SetCursor(where.h < 50 ? CursorShape::Plus : CursorShape::Arrow);
    }
    std::vector<Point> seen;
    uint16_t modifiers = 0;
};

}  // namespace

TEST(Cursor, ThePaneUnderTheMouseChoosesTheCursor) {
    auto* w = new WindowPane(Application::Get(), Rect::FromSize(40, 40, 200, 120), 0);
    auto* pane = new HalfPlus(w);
    w->Select();
    Application::Get()->ProcessNextEvent();
    QTest::mouseMove(pane->GetWidget(), QPoint(20, 30));
    ASSERT_FALSE(pane->seen.empty());
    EXPECT_EQ(pane->seen.back(), (Point{20, 30}));
    EXPECT_EQ(GetShownCursor(), ShownCursor::Plus);
    QTest::mouseMove(pane->GetWidget(), QPoint(80, 30));
    EXPECT_EQ(pane->seen.back(), (Point{80, 30}));
    EXPECT_EQ(GetShownCursor(), ShownCursor::Arrow);
    w->DoClose();
    Application::Get()->ProcessNextEvent();
    SetCursor(CursorShape::Arrow);
}
