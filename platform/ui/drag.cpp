/*
 * Drags one picture or text out of a pane through the toolkit. LazyDragData lists the MIME types a
 * flavour offers and calls the supplier only when a receiver first asks for bytes, then converts
 * the cached DragData into the requested type. The toolkit service waits for the drag distance,
 * runs a blocking toolkit drag with an outline pixmap and maps its result to kDragDropped or
 * kDragCancelled. DragService::Get returns an installed replacement, or else the toolkit's
 * service.
 */
#include "platform/ui/drag.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cstdlib>

#include "platform/gfx/image.h"
#include "platform/gfx/picture_io.h"
#include "platform/ui/application.h"
#include "platform/ui/drag_mime.h"
#include "platform/ui/pane_widget.h"
#include "platform/ui/pane.h"
#include "platform/ui/qt_bridge.h"

namespace tolvane::ui {

LazyDragData::LazyDragData(DragFlavor flavor, DragSupplier supply)
    : flavor_(flavor), supply_(std::move(supply)) {}

// Our own form comes before the forms for other programs; Text offers plain text only.
QStringList LazyDragData::formats() const {
    if (flavor_ == DragFlavor::Picture)
        return {QString::fromLatin1(kPictureMimeType), QString::fromLatin1(kPngMimeType)};
    if (flavor_ == DragFlavor::StyledText)
        return {QString::fromLatin1(kStyledTextMimeType), QStringLiteral("text/plain"),
                QStringLiteral("text/plain;charset=utf-8")};
    return {QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8")};
}

bool LazyDragData::hasFormat(const QString& mimeType) const { return formats().contains(mimeType); }

const DragData* LazyDragData::Data() const {
    // The supplier runs at most once: a result is cached, and a throw sets failed_, so later
    // requests get null without calling it again.
    if (!data_ && !failed_) {
        ++supplied_;
        try {
            data_ = supply_(flavor_);
        } catch (...) {
            // The receiver gets nothing; the drag itself goes on.
            failed_ = true;
        }
    }
    return data_ ? &*data_ : nullptr;
}

QVariant LazyDragData::retrieveData(const QString& mimeType, QMetaType type) const {
    // Types this flavour does not offer go to the base class.
    if (!hasFormat(mimeType)) return QMimeData::retrieveData(mimeType, type);
    const DragData* d = Data();
    if (d == nullptr) return {};
    if (flavor_ == DragFlavor::Picture) {
        if (!d->picture) return {};
        if (mimeType == QLatin1String(kPictureMimeType)) {
            // Encoded on each request; only the DragData is cached.
            std::string bytes = gfx::EncodePicture(*d->picture);
            return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
        }
        // Other programs get the picture rendered to pixels and encoded as PNG.
        std::vector<uint8_t> png = gfx::Render(*d->picture).EncodePNG();
        return QByteArray(reinterpret_cast<const char*>(png.data()),
                          static_cast<qsizetype>(png.size()));
    }
    if (mimeType == QLatin1String(kStyledTextMimeType)) {
        if (!d->styled) return {};
        return QByteArray(d->styled->data(), static_cast<qsizetype>(d->styled->size()));
    }
    if (!d->text) return {};
    QString text = ToQString(*d->text);
    // The text is converted to Unicode; a receiver asking for a string gets it as is, any other
    // gets UTF-8 bytes.
    if (type.id() == QMetaType::QString) return text;
    return text.toUtf8();
}

std::optional<gfx::Picture> OfferedPicture(const OfferedData& data) {
    // Our own bytes that fail to decode do not end the search: the PNG is tried next.
    if (std::optional<std::string> own = data(kPictureMimeType))
        if (std::optional<gfx::Picture> p = gfx::DecodePicture(*own)) return p;
    if (std::optional<std::string> png = data(kPngMimeType)) return gfx::PictureFromImage(*png);
    return std::nullopt;
}

namespace {

// The outline the user sees moving: a grey frame the size of the dragged thing (kept small).
QPixmap OutlinePixmap(const Rect& outline) {
    // The size is clamped to 8..400 wide and 8..300 high, so an outline of 1000 x 5 gives a 400 x
    // 8 pixmap.
    const int w = std::clamp(outline.width(), 8, 400), h = std::clamp(outline.height(), 8, 300);
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(Qt::darkGray, 1, Qt::DotLine));
    p.drawRect(0, 0, w - 1, h - 1);
    return pm;
}

class ToolkitDragService : public DragService {
public:
    bool WaitMouseMoved(const Pane& from, gfx::Point start) override {
        const int distance = QApplication::startDragDistance();
        // Polls the mouse until the button is released; the distance is the sum of both offsets,
        // so with a threshold of 10 a move of (6, 4) starts a drag.
        while (StillDown()) {
            gfx::Point now = GetMouse(from);
            if (std::abs(now.h - start.h) + std::abs(now.v - start.v) >= distance) return true;
        }
        return false;
    }

    int TrackDrag(Pane& from, DragFlavor flavor, const Rect& outline,
                  DragSupplier supply) override {
        QWidget* w = from.GetWidget();
        if (w == nullptr) return kDragCancelled;
        auto* drag = new QDrag(w);
        drag->setMimeData(new LazyDragData(flavor, std::move(supply)));
        drag->setPixmap(OutlinePixmap(outline));
        QPoint mouse = QCursor::pos();
        // Both the mouse and the outline are global, so the hot spot is the mouse's place within
        // the outline, kept inside the pixmap: mouse (150, 120) over an outline at (100, 100)
        // gives (50, 20).
        drag->setHotSpot(
            QPoint(std::clamp(mouse.x() - outline.left, 0, drag->pixmap().width() - 1),
                   std::clamp(mouse.y() - outline.top, 0, drag->pixmap().height() - 1)));
        // Blocks until the drop or the cancel; only copying is offered.
        Qt::DropAction done = drag->exec(Qt::CopyAction);
        // The button is up once the drag has ended.
        NoteMouse(false, QCursor::pos(), QApplication::keyboardModifiers());
        return done == Qt::IgnoreAction ? kDragCancelled : kDragDropped;
    }
};

DragService* g_drag = nullptr;

}  // namespace

DragService& DragService::Get() {
    // Used whenever no replacement is installed.
    static ToolkitDragService toolkit;
    return g_drag != nullptr ? *g_drag : toolkit;
}

void DragService::Set(DragService* s) { g_drag = s; }

}  // namespace tolvane::ui
