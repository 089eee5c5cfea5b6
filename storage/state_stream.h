// The application's tagged streams: the base stream plus bools, rectangles, colours and float
// matrices, and the stored form of a text style ("font info").
#pragma once

#include "storage/qdtypes.h"
#include "storage/tagstream.h"
#include "storage/textstyle.h"

#include <cstdint>

namespace tolvane::State {

// Item type codes added to the base stream.
enum : int {
    type_bool = 0,
    type_rect = 1,
    type_float_matrix = 2,
    type_color = 3,
};

class OutStream : public TagStream::Out {
public:
    explicit OutStream(std::ostream& os) : TagStream::Out(os) {}
    OutStream(OutStream& parent, int id) : TagStream::Out(parent, id) {}

    void writeBool(int id, bool v);
    // Stored as left, top, right, bottom.
    void writeRect(int id, const Rect& r);
    void writeRGBColor(int id, const RGBColor& c);
    // M is a row-major matrix of floats with nrows(), ncols() and operator[](row).
    template <class M>
    void writeFloatMatrix(int id, const M& m) {
        addItem(id, type_float_matrix);
        putInt(m.nrows());
        putInt(m.ncols());
        for (int r = 0; r < m.nrows(); ++r)
            for (int c = 0; c < m.ncols(); ++c) putFloat(m[r][c]);
    }
};

class InStream : public TagStream::In {
public:
    explicit InStream(std::istream& is) : TagStream::In(is) {}
    InStream(InStream& parent, int id) : TagStream::In(parent, id) {}

    // Any non-zero value reads as true.
    bool readBool(int id, bool def);
    // These three return whether the item was present and leave the target unchanged when not.
    // Coordinates and components outside their 16-bit ranges are clamped.
    bool readRect(int id, Rect& r);
    bool readRGBColor(int id, RGBColor& c);
    // M has init(rows, cols) and operator[](row); the stored size is checked against the bytes.
    template <class M>
    bool readFloatMatrix(int id, M& m) {
        if (!findItem(id, type_float_matrix)) return false;
        int rows = 0, cols = 0;
        read_matrix_size(rows, cols);
        m.init(rows, cols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) m[r][c] = getFloat();
        return true;
    }

private:
    void read_matrix_size(int& rows, int& cols);
};

// Writes style as font-info sub-stream id.
void writeFontInfo(OutStream& s, int id, const TextStyle& style);
// Reads font-info sub-stream id; false (style unchanged) when it is absent or empty.
bool readFontInfo(InStream& s, int id, TextStyle& style);

}  // namespace tolvane::State
