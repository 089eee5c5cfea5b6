// What the printing code asks of a printable view: how many pages fit a page area and the drawing
// of one page. The area is in device pixels and the scale is the device resolution over 72.
#pragma once

#include "platform/gfx/port.h"

namespace tolvane {

class Printable {
public:
    virtual ~Printable() = default;
    virtual int countPages(const gfx::Rect& pageArea, float scale) const = 0;
    virtual void printPage(gfx::Port& port, const gfx::Rect& pageArea, float scale, int page) = 0;
    // Called after the last page.
    virtual void printCleanup() {}
};

}  // namespace tolvane
