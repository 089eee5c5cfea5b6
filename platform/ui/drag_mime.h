// The data of a drag as the toolkit sees it: formats offered at once, bytes made when asked.
// Only the layer's own sources and its tests include this header.
#pragma once

#include <QMimeData>
#include <optional>

#include "platform/ui/drag.h"

namespace tolvane::ui {

class LazyDragData : public QMimeData {
public:
    LazyDragData(DragFlavor flavor, DragSupplier supply);
    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;
    // How many times the supplier was asked (it is asked at most once).
    int Supplied() const { return supplied_; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    const DragData* Data() const;
    DragFlavor flavor_;
    DragSupplier supply_;
    mutable std::optional<DragData> data_;
    mutable bool failed_ = false;
    mutable int supplied_ = 0;
};

}  // namespace tolvane::ui
