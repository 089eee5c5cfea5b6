/*
 * Encodes and decodes packed integers and implements the tagged stream writer and reader. A writer
 * enters each item's id and position in a sorted map and then writes its bytes; close() writes the
 * TOC. A sub-stream writer shares its parent's byte stream and string table and registers itself
 * in the parent only when it closes: a type code followed at once by its TOC, after its own items.
 * A root's close adds an 8-byte trailer holding the TOC position. A reader checks the trailer and
 * loads a sorted TOC. It then seeks per item, bounding every position and count by the item area.
 */
#include "storage/tagstream.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>

namespace tolvane::TagStream {

namespace {

[[noreturn]] void too_large() { throw std::range_error("int too large"); }

// tellp gives -1 after a failure. Positions are stored packed, so they must fit the packed range.
int checked_position(std::streamoff p) {
    if (p < 0) throw std::ios_base::failure("stream position unavailable");
    if (p > packed_max) too_large();
    return static_cast<int>(p);
}

}  // namespace

// 1 byte holds 7-bit signed values, 2 bytes 14-bit and 4 bytes 29-bit; the value bits sit above
// the length tag.
int packed_size(int v) {
    if (v >= -64 && v <= 63) return 1;
    if (v >= -8192 && v <= 8191) return 2;
    if (v >= packed_min && v <= packed_max) return 4;
    too_large();
}

// The tag is in the low bits of the first byte: 0 for one byte, 01 for two, 011 for four; all
// bytes are little-endian. For example, 5 becomes 0x0A, and 100 becomes w = 401, giving the bytes
// 0x91 0x01.
void append_packed(std::string& out, int v) {
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    switch (packed_size(v)) {
    case 1: out.push_back(static_cast<char>((u << 1) & 0xff)); break;
    case 2: {
        const std::uint32_t w = (u << 2) | 1u;
        out.push_back(static_cast<char>(w & 0xff));
        out.push_back(static_cast<char>((w >> 8) & 0xff));
        break;
    }
    default: {
        const std::uint32_t w = (u << 3) | 3u;
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((w >> (8 * i)) & 0xff));
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------------
// Writer

Out::Out(std::ostream& os) : os_(os), strings_(std::make_shared<std::map<std::string, int>>()) {
    // Turning on exceptions makes a failed write throw here instead of leaving a silently short
    // stream.
    os_.exceptions(std::ios_base::failbit | std::ios_base::badbit);
}

Out::Out(Out& parent, int id)
    : os_(parent.os_), parent_(&parent), id_(id), strings_(parent.strings_) {
    // The parent cannot close while this count is above zero.
    ++parent.open_children_;
}

Out::~Out() {
    if (!closed_ && parent_ != nullptr) {
        --parent_->open_children_;
        // The destructor does not write, so the flag stops the parent from closing over a stream
        // left unfinished.
        parent_->abandoned_child_ = true;
    }
}

void Out::close() {
    if (closed_) throw std::logic_error("stream already closed");
    if (open_children_ > 0 || abandoned_child_) throw std::logic_error("unclosed sub-stream");
    if (!os_.good()) throw std::ios_base::failure("stream failed before closing");
    if (parent_ != nullptr) {
        // The sub-stream's item points at this type code, and its TOC follows immediately. A
        // reader's findItem therefore lands directly at the TOC.
        parent_->addItem(id_, type_stream);
        putTOC();
        closed_ = true;
        --parent_->open_children_;
    } else {
        // A root writes its TOC, then the TOC's position packed into the 8-byte trailer. For
        // example, p = 300 packs into 2 bytes followed by 6 zero bytes. A packed int takes at most
        // 4 bytes, so the padding is never negative.
        const int p = position();
        putTOC();
        const int e = position();
        putInt(p);
        const int used = position() - e;
        static const char zeros[8] = {};
        os_.write(zeros, 8 - used);
        os_.flush();
        closed_ = true;
    }
}

int Out::position() const { return checked_position(os_.tellp()); }

int Out::addItem(int id, int type) {
    // The recorded position is the start of the type code, which is where findItem reads.
    const int pos = position();
    addTOC(id, pos);
    putInt(type);
    return pos;
}

void Out::addTOC(int id, int position) {
    if (closed_) throw std::logic_error("stream already closed");
    // The map keeps ids unique and sorted, which the reader's TOC check requires.
    if (!toc_.emplace(id, position).second) throw std::logic_error("duplicate item id");
}

void Out::putInt(int v) {
    std::string buf;
    // Packing into a buffer first means an out-of-range value throws before any byte reaches the
    // stream.
    append_packed(buf, v);
    os_.write(buf.data(), static_cast<std::streamsize>(buf.size()));
}

void Out::putFloat(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    char b[4];
    // Shifts fix the byte order as little-endian on any host.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((u >> (8 * i)) & 0xff);
    os_.write(b, 4);
}

void Out::putDouble(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((u >> (8 * i)) & 0xff);
    os_.write(b, 8);
}

void Out::putBytes(const void* p, int n) {
    if (n > 0) os_.write(static_cast<const char*>(p), n);
}

void Out::putTOC() {
    std::string buf;
    // The count is capped at packed_max + 1 only to keep the cast to int defined. A count that
    // large makes append_packed throw.
    append_packed(buf, static_cast<int>(std::min<std::size_t>(toc_.size(), packed_max + 1u)));
    for (const auto& [id, pos] : toc_) {
        append_packed(buf, id);
        append_packed(buf, pos);
    }
    os_.write(buf.data(), static_cast<std::streamsize>(buf.size()));
}

void Out::writeInt(int id, int v) {
    packed_size(v);  // refuse before anything is written
    addItem(id, type_int);
    putInt(v);
}

void Out::writeFloat(int id, float v) {
    addItem(id, type_float);
    putFloat(v);
}

void Out::writeDouble(int id, double v) {
    addItem(id, type_double);
    putDouble(v);
}

void Out::writeString(int id, const std::string& s) {
    // A string already written anywhere in this root stream gets only a TOC entry pointing at the
    // first copy. The table is shared with sub-streams, so such an entry may point into another
    // sub-stream.
    auto found = strings_->find(s);
    if (found != strings_->end()) {
        addTOC(id, found->second);
        return;
    }
    if (s.size() > static_cast<std::size_t>(packed_max)) too_large();
    const int pos = addItem(id, type_string);
    putInt(static_cast<int>(s.size()));
    putBytes(s.data(), static_cast<int>(s.size()));
    // The string is remembered only after it is fully written, so a failed write never leaves a
    // table entry.
    strings_->emplace(s, pos);
}

// ---------------------------------------------------------------------------------------------
// Reader

In::In(std::istream& is) : is_(is) {
    is_.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    // The root's item area runs from the current read position to the start of the 8-byte trailer.
    const std::streamoff start = is_.tellg();
    is_.seekg(0, std::ios_base::end);
    const std::streamoff size = is_.tellg();
    if (start < 0 || size < 0) throw std::ios_base::failure("stream position unavailable");
    if (size - start < 8) throw BadStream("shorter than its trailer");
    begin_ = start;
    end_ = size - 8;
    is_.seekg(end_);
    const int p = getInt();
    // The TOC itself must start inside the item area.
    if (p < begin_ || p >= end_) throw BadStream("TOC position outside the stream");
    is_.seekg(p);
    getTOC();
}

// A sub-stream keeps its parent's bounds. If the id is absent, its TOC stays empty and every read
// returns the default.
In::In(In& parent, int id) : is_(parent.is_), begin_(parent.begin_), end_(parent.end_) {
    if (parent.findItem(id, type_stream)) getTOC();
}

// Binary search is valid because getTOC rejects unsorted ids.
bool In::has(int id) const { return std::binary_search(toc_.begin(), toc_.end(), TOCEntry{id, 0}); }

std::int64_t In::remaining() const {
    const std::streamoff p = is_.tellg();
    if (p < 0) throw std::ios_base::failure("stream position unavailable");
    return std::max<std::int64_t>(0, end_ - p);
}

int In::getCount(int unit, const char* what) {
    const int n = getInt();
    if (n < 0) throw BadStream(std::string("negative ") + what);
    // The product is formed in 64 bits, and a unit below 1 counts as 1. For example, a length of
    // 10 with 6 bytes left throws.
    if (static_cast<std::int64_t>(n) * std::max(unit, 1) > remaining())
        throw BadStream(std::string(what) + " past the end");
    return n;
}

int In::getInt() {
    auto byte = [this]() -> int {
        const int c = is_.get();
        if (c == std::char_traits<char>::eof()) throw std::ios_base::failure("unexpected end");
        return c;
    };
    const int b0 = byte();
    // Sign-extending the first byte makes the arithmetic shifts below keep the value's sign.
    const int s0 = static_cast<std::int8_t>(b0);
    if ((b0 & 1) == 0) return s0 >> 1;
    if ((b0 & 3) == 1) {
        const int b1 = static_cast<std::int8_t>(byte());
        // The high byte is signed and supplies bits 6 to 13; the first byte supplies bits 0 to 5
        // above its tag. For example, 0x91 0x01 gives 1 * 64 + 36 = 100.
        return b1 * 64 + ((s0 >> 2) & 0x3f);
    }
    if ((b0 & 7) == 3) {
        const int b1 = byte();
        const int b2 = byte();
        const int b3 = static_cast<std::int8_t>(byte());
        // Multiplying the signed top byte, rather than shifting it, keeps a negative value
        // defined.
        return ((s0 >> 3) & 0x1f) | (b1 << 5) | (b2 << 13) | (b3 * (1 << 21));
    }
    // First bytes ending in binary 111 have no form.
    too_large();
}

float In::getFloat() {
    unsigned char b[4];
    // With exceptions on, a short read throws rather than returning garbage.
    is_.read(reinterpret_cast<char*>(b), 4);
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(b[i]) << (8 * i);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

double In::getDouble() {
    unsigned char b[8];
    is_.read(reinterpret_cast<char*>(b), 8);
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

void In::getTOC() {
    // Each entry takes at least two bytes.
    const int n = getCount(2, "TOC count");
    std::vector<TOCEntry> toc;
    // A count that passed getCount is bounded by the stream's size, so this reserve is bounded
    // too.
    toc.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        TOCEntry e;
        e.id = getInt();
        e.position = getInt();
        if (e.position < begin_ || e.position >= end_)
            throw BadStream("item position outside the stream");
        // The check requires strictly increasing ids, so duplicate ids are rejected as well.
        if (!toc.empty() && toc.back().id >= e.id) throw BadStream("TOC not sorted");
        toc.push_back(e);
    }
    // The entries are built aside, so a damaged TOC throws without replacing the reader's current
    // one.
    toc_ = std::move(toc);
}

bool In::findItem(int id, int type) {
    auto it = std::lower_bound(toc_.begin(), toc_.end(), TOCEntry{id, 0});
    if (it == toc_.end() || it->id != id) return false;
    is_.seekg(it->position);
    // The stream is left just after the type code, at the payload.
    if (getInt() != type) throw std::runtime_error("type mismatch");
    return true;
}

int In::readInt(int id, int def) { return findItem(id, type_int) ? getInt() : def; }

float In::readFloat(int id, float def) {
    if (!findItem(id, type_float)) return def;
    // The 8-byte trailer is outside the item area, so a float cannot be read from it.
    if (remaining() < 4) throw BadStream("float past the end");
    return getFloat();
}

double In::readDouble(int id, double def) {
    if (!findItem(id, type_double)) return def;
    if (remaining() < 8) throw BadStream("double past the end");
    return getDouble();
}

std::string In::readString(int id) {
    if (!findItem(id, type_string)) return {};
    const int n = getCount(1, "string length");
    std::string s(static_cast<std::size_t>(n), '\0');
    // A zero length skips the read and returns an empty string.
    if (n > 0) is_.read(s.data(), n);
    return s;
}

}  // namespace tolvane::TagStream
