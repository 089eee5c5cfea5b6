// The tagged binary stream: the one self-describing format of every current stored form.
//
// A stream is a set of items addressed by small integer ids. Each item is a packed type code and a
// payload; a table of contents (TOC) maps ids to the absolute byte positions of the items, so items
// may be written in any order and a reader takes a default for every absent id. An item can itself
// be a stream (a sub-stream), which nests records and lists. A root stream ends with its TOC and an
// 8-byte trailer that holds the TOC's position.
//
// Packed integers take 1, 2 or 4 bytes (7-, 14- and 29-bit signed values, the length in the low bits
// of the first byte); floats and doubles are IEEE little-endian; strings are a packed length and the
// bytes, unconverted. Equal strings within one root stream are stored once.
//
// Writers report every failure by throwing: std::range_error "int too large", std::logic_error
// "duplicate item id", and the stream library's failure exception (the writer switches it on).
// Readers throw std::runtime_error "type mismatch", std::range_error "int too large",
// TagStream::BadStream for counts, lengths and positions that the bytes cannot hold, and the stream
// library's failure exception for short streams.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvane::TagStream {

// Item type codes of the base stream.
enum : int {
    type_int = -1,
    type_float = -2,
    type_double = -3,
    type_string = -4,
    type_stream = -5,
};

// The range of a packed integer (29-bit signed). Values, lengths, ids and positions all share it,
// so a stream never reaches 268435456 bytes.
inline constexpr int packed_min = -268435456;
inline constexpr int packed_max = 268435455;

// Number of bytes of the packed form of v (1, 2 or 4); throws std::range_error "int too large".
int packed_size(int v);

// Appends the packed form of v to out; throws std::range_error "int too large".
void append_packed(std::string& out, int v);

// A stream whose counts, lengths or positions do not fit its bytes, or whose TOC is not sorted.
class BadStream : public std::runtime_error {
public:
    explicit BadStream(const std::string& what) : std::runtime_error("damaged stream: " + what) {}
};

// Writer of one root stream or sub-stream.
//
// A writer must be finished with close(), which writes its TOC (and for a root the trailer) and
// throws when that fails. A sub-stream must be closed before its parent. The destructor never
// writes or throws: a writer destroyed without close() leaves its stream unfinished, and a parent
// whose sub-stream was abandoned so refuses to close (std::logic_error "unclosed sub-stream").
class Out {
public:
    // Starts a root stream at the byte stream's current position and switches the byte stream to
    // throw on a failed or bad state.
    explicit Out(std::ostream& os);
    // Starts sub-stream id of parent; it shares the parent's byte stream and string table.
    Out(Out& parent, int id);
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    virtual ~Out();

    void close();
    bool is_closed() const { return closed_; }

    void writeInt(int id, int v);
    void writeFloat(int id, float v);
    void writeDouble(int id, double v);
    // Bytes are stored as they are; equal contents are stored once per root stream.
    void writeString(int id, const std::string& s);

    // Lower level, for item types of derived writers.
    // Enters (id, current position) in the TOC, writes the packed type and returns the position.
    int addItem(int id, int type);
    // Adds a TOC entry; std::logic_error "duplicate item id" when id is taken.
    void addTOC(int id, int position);
    void putInt(int v);
    void putFloat(float v);
    void putDouble(double v);
    void putBytes(const void* p, int n);
    // Writes this writer's TOC at the current position.
    void putTOC();
    // The current absolute position of the byte stream.
    int position() const;

protected:
    std::ostream& os_;

private:
    Out* parent_ = nullptr;
    int id_ = 0;
    std::map<int, int> toc_;
    std::shared_ptr<std::map<std::string, int>> strings_;
    int open_children_ = 0;
    bool abandoned_child_ = false;
    bool closed_ = false;
};

// Reader of one root stream or sub-stream.
class In {
public:
    struct TOCEntry {
        int id;
        int position;
        bool operator<(const TOCEntry& o) const { return id < o.id; }
    };

    // Opens the root stream that ends at the end of the byte stream; item positions must lie between
    // the byte stream's current position and the trailer. Switches the byte stream to throw on a
    // failed or bad state.
    explicit In(std::istream& is);
    // Opens sub-stream id of parent; an absent id gives an empty sub-stream.
    In(In& parent, int id);
    In(const In&) = delete;
    In& operator=(const In&) = delete;
    virtual ~In() = default;

    int readInt(int id, int def);
    float readFloat(int id, float def);
    double readDouble(int id, double def);
    // The string, or "" when absent.
    std::string readString(int id);

    // Number of TOC entries; lists hold items 0 .. count() - 1.
    int count() const { return static_cast<int>(toc_.size()); }
    const std::vector<TOCEntry>& toc() const { return toc_; }
    bool has(int id) const;

    // Lower level. findItem seeks to item id and reads its type code: false when the id is absent,
    // std::runtime_error "type mismatch" when the type differs; true leaves the stream at the payload.
    bool findItem(int id, int type);
    int getInt();
    float getFloat();
    double getDouble();
    // Reads a TOC at the current position into this reader.
    void getTOC();
    // Reads a packed count or length and checks that at least count * unit bytes remain before the
    // end of the item area (unit >= 1); negative or larger values throw BadStream.
    int getCount(int unit, const char* what);
    // Bytes between the current position and the end of the item area (never negative).
    std::int64_t remaining() const;

protected:
    std::istream& is_;

private:
    std::int64_t begin_ = 0;  // first byte an item may start at
    std::int64_t end_ = 0;    // end of the item area (start of the trailer)
    std::vector<TOCEntry> toc_;
};

}  // namespace tolvane::TagStream
