/*
 * Builds styled scraps from plain text and pictures, repairs them, splices them, and converts them
 * to and from a little-endian byte form. Writer appends integers low byte first and strings with a
 * 32-bit length in front. Reader walks the bytes with a failure flag that stays cleared once
 * cleared, so every later read yields zero or empty and a caller can check ok() once after a batch
 * of reads. Decode passes whatever it read through Normalize. Truncate assumes the ascending runs
 * and objects that Normalize leaves.
 */
#include "platform/text/scrap.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "platform/gfx/picture_io.h"

namespace tolvane::text {
namespace {

// Compared with memcmp over all eight bytes; there is no terminating NUL.
constexpr char kSignature[8] = {'T', 'V', 'S', 'T', 'Y', 'L', '0', '1'};
// Limits of a decoded scrap: past them the bytes are refused rather than allocated.
constexpr uint32_t kMaxText = 64u << 20;
constexpr uint32_t kMaxData = 64u << 20;
// Normalize clamps each object's width and height into 0 through this.
constexpr int32_t kMaxObjectSide = 32767;

class Writer {
public:
    void bytes(const void* p, size_t n) { out_.append(static_cast<const char*>(p), n); }
    void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
    // Low byte first: 0x1234 is written as 0x34 then 0x12; u32 does the same with its halves, so
    // 0x12345678 becomes 78 56 34 12.
    void u16(uint16_t v) {
        u8(v & 0xFF);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void str(const std::string& s) {
        u32(static_cast<uint32_t>(s.size()));
        bytes(s.data(), s.size());
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

class Reader {
public:
    explicit Reader(std::string_view b) : b_(b) {}
    bool ok() const { return ok_; }
    bool at_end() const { return pos_ == b_.size(); }
    size_t left() const { return b_.size() - pos_; }
    uint8_t u8() {
        if (!need(1)) return 0;
        return static_cast<uint8_t>(b_[pos_++]);
    }
    uint16_t u16() {
        // The low byte is read in its own statement so the two reads happen in order; inside one
        // expression the operands of | would be unsequenced.
        uint16_t lo = u8();
        return static_cast<uint16_t>(lo | (uint16_t(u8()) << 8));
    }
    uint32_t u32() {
        uint32_t lo = u16();
        return lo | (uint32_t(u16()) << 16);
    }
    // A length above limit or beyond the remaining bytes fails the reader and yields an empty
    // string, so callers must consult ok() rather than the result.
    std::string str(uint32_t limit) {
        uint32_t n = u32();
        if (n > limit || !need(n)) {
            ok_ = false;
            return {};
        }
        std::string s(b_.substr(pos_, n));
        pos_ += n;
        return s;
    }
    // Failure is sticky: once set, every later need fails, even for zero bytes.
    bool need(size_t n) {
        if (!ok_ || left() < n) ok_ = false;
        return ok_;
    }

private:
    std::string_view b_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace

// Lexicographic over font, face, size, then red, green and blue, so Styles can key sorted
// containers.
bool operator<(const Style& a, const Style& b) {
    return std::tie(a.font, a.face, a.size, a.color.red, a.color.green, a.color.blue) <
           std::tie(b.font, b.face, b.size, b.color.red, b.color.green, b.color.blue);
}

// The LF test looks at the input byte before, not the output: for a, CR, LF, b, LF, c the CR is
// kept, its LF skipped, and the lone LF turned into CR, giving a, CR, b, CR, c.
Scrap Scrap::FromPlainText(std::string_view in) {
    Scrap s;
    s.text.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '\0' || c == kObjectMark) continue;
        if (c == '\n') {
            if (i > 0 && in[i - 1] == kReturn) continue;
            c = kReturn;
        }
        s.text.push_back(c);
    }
    return s;
}

Scrap Scrap::FromPicture(const gfx::Picture& p) {
    Scrap s;
    s.text.assign(1, kObjectMark);
    s.objects.push_back(Object{0, kPictureObject, gfx::EncodePicture(p), Point{}});
    return s;
}

void Scrap::Normalize() {
    // Objects: sorted, inside the text, on a mark, one per position.
    std::stable_sort(objects.begin(), objects.end(),
                     [](const Object& a, const Object& b) { return a.offset < b.offset; });
    // The stable sort keeps input order among equal offsets, so of several objects on one position
    // the first listed is kept and the rest are dropped below.
    std::vector<Object> kept;
    for (Object& o : objects) {
        if (o.offset < 0 || o.offset >= length() ||
            text[static_cast<size_t>(o.offset)] != kObjectMark)
            continue;
        if (!kept.empty() && kept.back().offset == o.offset) continue;
        // Sizes from outside are kept within what a line can hold.
        o.size.h = std::clamp(o.size.h, 0, kMaxObjectSide);
        o.size.v = std::clamp(o.size.v, 0, kMaxObjectSide);
        kept.push_back(std::move(o));
    }
    objects = std::move(kept);
    // Marks without an object go; offsets of runs and objects after them move back.
    std::vector<int32_t> removed;  // positions removed, in the old text
    // k only moves forward because objects are now ascending and unique, so each mark is matched
    // in one pass; removed comes out ascending, which shift's lower_bound needs.
    size_t k = 0;
    std::string t;
    t.reserve(text.size());
    for (int32_t i = 0; i < length(); ++i) {
        if (text[static_cast<size_t>(i)] == kObjectMark) {
            while (k < objects.size() && objects[k].offset < i) ++k;
            if (k >= objects.size() || objects[k].offset != i) {
                removed.push_back(i);
                continue;
            }
        }
        t.push_back(text[static_cast<size_t>(i)]);
    }
    // Subtracts the number of removed positions before off. With removed {2, 5}, 6 becomes 4, and
    // a run starting on 5 also becomes 4, starting where the removed mark's successor now lies.
    auto shift = [&](int32_t off) {
        return off - static_cast<int32_t>(std::lower_bound(removed.begin(), removed.end(), off) -
                                          removed.begin());
    };
    if (!removed.empty()) {
        for (Object& o : objects) o.offset = shift(o.offset);
        // Run starts are clamped to the old length before text is replaced below, so length() here
        // still means the text the positions refer to.
        for (Run& r : runs) r.start = shift(std::clamp(r.start, 0, length()));
        text = std::move(t);
    }
    // Runs: ascending from 0, none empty except the only run of an empty text, no two alike in a row.
    if (runs.empty()) return;
    std::stable_sort(runs.begin(), runs.end(),
                     [](const Run& a, const Run& b) { return a.start < b.start; });
    // Example with length 5: runs 0 A, 3 B, 3 C, 5 D become 0 A, 3 C, 5 D, since the later run on
    // a start wins; the run at the end is then dropped, leaving 0 A, 3 C. A run of the same style
    // as the one before merges into it.
    std::vector<Run> r;
    for (const Run& x : runs) {
        Run y = x;
        y.start = std::clamp(y.start, 0, length());
        if (!r.empty() && r.back().start == y.start) r.pop_back();  // the later one covers it
        if (!r.empty() && r.back().style == y.style) continue;
        r.push_back(y);
    }
    // If every run started past 0, the first is pulled back so the start of the text has a style.
    if (r.front().start != 0) r.front().start = 0;
    while (r.size() > 1 && r.back().start >= length()) r.pop_back();
    runs = std::move(r);
}

void Scrap::Append(const Scrap& tail) {
    // base is taken before the text grows and the text is appended last, so every tail position is
    // shifted by the old length.
    const int32_t base = length();
    if (!tail.runs.empty() || !runs.empty()) {
        // A scrap without runs keeps none only while every part has none.
        if (runs.empty() && base > 0)
            runs.push_back(Run{0, tail.runs.empty() ? Style{} : tail.runs[0].style});
        // An empty tail's run would start at the very end, past the text, so none is taken.
        // Otherwise each shifted run replaces one at the same start and merges into a previous run
        // of equal style, as in Normalize. A tail without runs, after text with runs, takes the
        // last run's style.
        for (const Run& r : tail.runs) {
            if (tail.length() == 0 && base > 0) break;
            Run x{base + r.start, r.style};
            if (!runs.empty() && runs.back().start == x.start) runs.pop_back();
            if (!runs.empty() && runs.back().style == x.style) continue;
            runs.push_back(x);
        }
    }
    for (const Object& o : tail.objects)
        objects.push_back(Object{base + o.offset, o.type, o.data, o.size});
    text += tail.text;
}

// Removing from the back drops exactly the objects and runs at or past n only if they are
// ascending; at least one run stays when any exist, even for n of 0.
void Scrap::Truncate(int32_t n) {
    n = std::clamp(n, 0, length());
    text.resize(static_cast<size_t>(n));
    while (!objects.empty() && objects.back().offset >= n) objects.pop_back();
    while (runs.size() > 1 && runs.back().start >= n) runs.pop_back();
}

// Signed fields are cast to unsigned of the same width, keeping the bit pattern; Decode casts them
// back, so negative values come back unchanged.
std::string Scrap::Encode() const {
    Writer w;
    w.bytes(kSignature, sizeof kSignature);
    w.str(text);
    w.u32(static_cast<uint32_t>(runs.size()));
    for (const Run& r : runs) {
        w.u32(static_cast<uint32_t>(r.start));
        w.u16(static_cast<uint16_t>(r.style.font));
        w.u8(r.style.face);
        w.u16(static_cast<uint16_t>(r.style.size));
        w.u16(r.style.color.red);
        w.u16(r.style.color.green);
        w.u16(r.style.color.blue);
    }
    w.u32(static_cast<uint32_t>(objects.size()));
    for (const Object& o : objects) {
        w.u32(static_cast<uint32_t>(o.offset));
        w.u32(o.type);
        w.u32(static_cast<uint32_t>(o.size.h));
        w.u32(static_cast<uint32_t>(o.size.v));
        w.str(o.data);
    }
    return w.take();
}

std::optional<Scrap> Scrap::Decode(std::string_view bytes) {
    if (bytes.size() < sizeof kSignature ||
        std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
        return std::nullopt;
    Reader r(bytes.substr(sizeof kSignature));
    Scrap s;
    s.text = r.str(kMaxText);
    uint32_t nruns = r.u32();
    // Each record takes at least its fixed size, so a count past what is left is refused at once.
    if (!r.ok() || nruns > r.left() / 15) return std::nullopt;
    for (uint32_t i = 0; i < nruns; ++i) {
        Run x;
        x.start = static_cast<int32_t>(r.u32());
        x.style.font = static_cast<int16_t>(r.u16());
        x.style.face = r.u8();
        x.style.size = static_cast<int16_t>(r.u16());
        x.style.color.red = r.u16();
        x.style.color.green = r.u16();
        x.style.color.blue = r.u16();
        s.runs.push_back(x);
    }
    uint32_t nobj = r.u32();
    // An object record has 20 fixed bytes: offset, type, width, height and data length, 4 each.
    if (!r.ok() || nobj > r.left() / 20) return std::nullopt;
    for (uint32_t i = 0; i < nobj; ++i) {
        Object o;
        o.offset = static_cast<int32_t>(r.u32());
        o.type = r.u32();
        o.size.h = static_cast<int32_t>(r.u32());
        o.size.v = static_cast<int32_t>(r.u32());
        o.data = r.str(kMaxData);
        s.objects.push_back(std::move(o));
    }
    // Bytes left over after the last object make the whole scrap refused.
    if (!r.ok() || !r.at_end()) return std::nullopt;
    for (Run& x : s.runs)
        if (x.style.size <= 0) x.style.size = 12;
    s.Normalize();
    return s;
}

}  // namespace tolvane::text
