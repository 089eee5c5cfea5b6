/*
 * Tests the tag stream format directly. It checks the packed-int encoding against byte vectors and
 * an independent decoder, and the byte layout of items, sub-streams, the sorted TOC and the
 * eight-byte trailer. It also covers reader errors on damaged input and writer errors on duplicate
 * ids, unclosed sub-streams and failed streams. A stream is a run of items, then a TOC of packed
 * count and (id, position) pairs, then the TOC's position packed and padded to eight bytes.
 * Helpers build valid streams through `Out`, or assemble them by hand when a test needs bytes the
 * writer would refuse to produce.
 */
#include "storage/tagstream.h"

#include "test_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

namespace tolvane {
namespace {

using TagStream::In;
using TagStream::Out;
using testing_bytes::bytes;
using testing_bytes::hex;

// Writes a root stream with fill(out) on a byte stream that already holds prefix.
template <class F>
std::string write_stream(F fill, const std::string& prefix = "") {
    // The prefix is written before `Out` is made, so every position the writer records counts
    // those bytes too.
    std::ostringstream os;
    os << prefix;
    Out out(os);
    fill(out);
    out.close();
    return os.str();
}

// Packs v by itself, as the first item's value, and returns the bytes of the value alone.
std::string packed(int v) {
    std::string s;
    TagStream::append_packed(s, v);
    return s;
}

int unpacked(const std::string& b) {
    std::istringstream is(b);
    is.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    // A reader needs a whole stream; decode through a minimal root instead.
    std::string stream = bytes({0xfe}) + b;  // int item at 0
    const int toc = static_cast<int>(stream.size());
    stream += bytes({0x02, 0x00, 0x00});  // TOC: one entry, id 0 at 0
    std::string tail;
    TagStream::append_packed(tail, toc);
    // The trailer is the TOC's position as a packed int, zero-padded to a fixed eight bytes so the
    // reader can find it from the end.
    tail.resize(8, '\0');
    stream += tail;
    std::istringstream in(stream);
    In r(in);
    // The default 12345 is returned only if item 0 is missing, which cannot happen here; a bad
    // encoding throws instead.
    return r.readInt(0, 12345);
}

TEST(TagStreamPacked, ByteVectors) {
    struct Case {
        int v;
        std::string want;
    };
    // From the decoder below: 5 is the one-byte 0a (even byte, divided by 2); 77 is 0x0135 = 309
    // shifted right by 2. Values up to 2^28 - 1 use the four-byte form, shifted by 3.
    const Case cases[] = {
        {0, bytes({0x00})},
        {1, bytes({0x02})},
        {63, bytes({0x7e})},
        {64, bytes({0x01, 0x01})},
        {-1, bytes({0xfe})},
        {-64, bytes({0x80})},
        {-65, bytes({0xfd, 0xfe})},
        {77, bytes({0x35, 0x01})},
        {8191, bytes({0xfd, 0x7f})},
        {8192, bytes({0x03, 0x00, 0x01, 0x00})},
        {-8193, bytes({0xfb, 0xff, 0xfe, 0xff})},
        {268435455, bytes({0xfb, 0xff, 0xff, 0x7f})},
        {-268435456, bytes({0x03, 0x00, 0x00, 0x80})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(packed(c.v)), hex(c.want)) << "value " << c.v;
        EXPECT_EQ(unpacked(c.want), c.v) << "value " << c.v;
    }
}

TEST(TagStreamPacked, BoundariesTakeTheirByteCounts) {
    const std::pair<int, int> cases[] = {
        {-64, 1},  {63, 1},    {-65, 2},  {64, 2},         {-8192, 2},
        {8191, 2}, {-8193, 4}, {8192, 4}, {-268435456, 4}, {268435455, 4},
    };
    for (auto [v, n] : cases) {
        EXPECT_EQ(TagStream::packed_size(v), n) << v;
        EXPECT_EQ(static_cast<int>(packed(v).size()), n) << v;
        EXPECT_EQ(unpacked(packed(v)), v) << v;
    }
    // These values lie just outside or far beyond -2^28 .. 2^28 - 1. Packing must throw
    // `range_error` instead of truncating.
    for (int v : {268435456, -268435457, 2147483647, -2147483647 - 1}) {
        try {
            packed(v);
            ADD_FAILURE() << v << " was packed";
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "int too large");
        }
    }
}

TEST(TagStreamPacked, FirstByteWithLowBits111IsRefused) {
    // Each of these first bytes has its low three bits all set, a form the decoder rejects. The
    // four zero bytes that follow keep the reader within the string's bounds.
    for (int b0 : {0x07, 0x0f, 0xff, 0x87}) {
        try {
            unpacked(bytes({b0, 0, 0, 0, 0}));
            ADD_FAILURE() << "byte " << b0 << " accepted";
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "int too large");
        }
    }
}

// Independent decoder written from the byte layout, for the random round trips.
int reference_decode(const std::string& b) {
    const auto u = [&](int i) { return static_cast<unsigned char>(b[i]); };
    // When the low bit is clear the whole byte is the value times two, so dividing the signed byte
    // by 2 is exact: 0xfe is -2, giving -1.
    if ((u(0) & 1) == 0) return static_cast<std::int8_t>(u(0)) / 2;  // even, so exact
    std::uint32_t w = 0;
    // A low-bit pattern of 01 means two bytes; 11 means four bytes.
    const int n = (u(0) & 3) == 1 ? 2 : 4;
    for (int i = 0; i < n; ++i) w |= static_cast<std::uint32_t>(u(i)) << (8 * i);
    const int shift = n == 2 ? 2 : 3;
    const int bits = n * 8;
    // Sign-extend the word, then drop the length bits.
    std::int64_t sw = w;
    // The length bits sit in the low end, so the word is sign-extended from its top bit first. The
    // arithmetic shift then keeps the sign: 0xfd 0xfe is 0xfefd, which is -259 and gives -65.
    if (w & (1ull << (bits - 1))) sw -= (1ll << bits);
    return static_cast<int>(sw >> shift);
}

TEST(TagStreamPacked, RandomValuesNearEveryBoundaryRoundTrip) {
    // The fixed seed makes each run draw the same values, so a failure can be repeated.
    std::mt19937 rng(1234);
    const int edges[] = {0, -64, 63, -8192, 8191, -268435456, 268435455};
    for (int edge : edges) {
        std::uniform_int_distribution<int> d(-300, 300);
        for (int k = 0; k < 200; ++k) {
            const long long v = static_cast<long long>(edge) + d(rng);
            // Edges plus up to 300 can fall outside the packable range; those draws are skipped
            // rather than expected to throw.
            if (v < TagStream::packed_min || v > TagStream::packed_max) continue;
            const std::string b = packed(static_cast<int>(v));
            ASSERT_EQ(reference_decode(b), v) << "value " << v;
            ASSERT_EQ(unpacked(b), v) << "value " << v;
        }
    }
    std::uniform_int_distribution<int> all(TagStream::packed_min, TagStream::packed_max);
    for (int k = 0; k < 2000; ++k) {
        const int v = all(rng);
        ASSERT_EQ(unpacked(packed(v)), v);
    }
}

TEST(TagStreamFormat, WorkedExample) {
    const std::string s = write_stream([](Out& o) { o.writeInt(0, 5); });
    // The item is fe 0a (int 5) at 0. The TOC at position 2 is 02 00 00 (one entry, id 0 at 0).
    // The trailer is 04, the packed 2, padded to eight bytes, for 13 bytes in total.
    EXPECT_EQ(hex(s), "fe 0a 02 00 00 04 00 00 00 00 00 00 00");
}

TEST(TagStreamFormat, EmptyRootIsNineZeroBytes) {
    const std::string s = write_stream([](Out&) {});
    // With no items the TOC is the single byte 00 (count 0) at position 0, and the trailer packs
    // position 0 as eight zero bytes.
    EXPECT_EQ(s, std::string(9, '\0'));
    std::istringstream is(s);
    In in(is);
    EXPECT_EQ(in.count(), 0);
    EXPECT_EQ(in.readInt(0, -7), -7);
}

TEST(TagStreamFormat, FloatsDoublesAndStringsAreLittleEndianAndRaw) {
    const std::string s = write_stream([](Out& o) {
        o.writeFloat(1, 1.0f);
        o.writeDouble(2, 1.0);
        o.writeString(3, "a\xe9\r");  // Mac Roman bytes stay as they are
    });
    // The float and double are raw little-endian IEEE bytes. The string's length 3 is packed as
    // 06, followed by its bytes with no terminator.
    const std::string items = bytes({0xfc, 0x00, 0x00, 0x80, 0x3f,                          //
                                     0xfa, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x3f,  //
                                     0xf8, 0x06, 'a', 0xe9, '\r'});
    ASSERT_GE(s.size(), items.size());
    EXPECT_EQ(hex(s.substr(0, items.size())), hex(items));
    std::istringstream is(s);
    In in(is);
    EXPECT_EQ(in.readFloat(1, 0), 1.0f);
    EXPECT_EQ(in.readDouble(2, 0), 1.0);
    EXPECT_EQ(in.readString(3), "a\xe9\r");
}

TEST(TagStreamFormat, SubStreamBytesAndPositionsCountThePrefix) {
    auto fill = [](Out& o) {
        Out sub(o, 1);
        sub.writeInt(0, 5);
        sub.close();
        o.writeInt(2, 1);
    };
    // Sub item at 0, parent's sub-stream item at 2 followed by the sub TOC, root int at 6,
    // root TOC at 8, trailer at 13.
    EXPECT_EQ(hex(write_stream(fill)),
              "fe 0a f6 02 00 00 fe 02 04 02 04 04 0c 10 00 00 00 00 00 00 00");
    // With one byte in front every position moves by one.
    const std::string at = write_stream(fill, "@");
    // The sub-stream's TOC entry now gives position 1 and the root's entries 3 and 7, so positions
    // are offsets in the whole byte stream. The reader is handed the stream after the prefix byte.
    EXPECT_EQ(hex(at), "40 fe 0a f6 02 00 02 fe 02 04 02 06 04 0e 12 00 00 00 00 00 00 00");
    std::istringstream is(at);
    is.get();
    In in(is);
    In sub(in, 1);
    EXPECT_EQ(sub.readInt(0, 0), 5);
    EXPECT_EQ(in.readInt(2, 0), 1);
}

TEST(TagStreamFormat, EqualStringsAreStoredOnceAcrossSubStreams) {
    const std::string text = "shared text";
    const std::string s = write_stream([&](Out& o) {
        o.writeString(0, text);
        Out a(o, 1);
        a.writeString(0, text);
        Out b(a, 1);
        b.writeString(7, text);
        b.close();
        a.close();
        o.writeString(2, "other");
    });
    std::size_t n = 0;
    // Counts the occurrences of the text in the output: one means the later writes in the
    // sub-streams point at the first copy.
    for (std::size_t p = s.find(text); p != std::string::npos; p = s.find(text, p + 1)) ++n;
    EXPECT_EQ(n, 1u);
    std::istringstream is(s);
    In in(is);
    In a(in, 1);
    In b(a, 1);
    EXPECT_EQ(b.readString(7), text);
    EXPECT_EQ(a.readString(0), text);
    EXPECT_EQ(in.readString(0), text);
    EXPECT_EQ(in.readString(2), "other");
}

TEST(TagStreamFormat, WriterOrderDoesNotMatterAndTOCIsSorted) {
    const std::string s = write_stream([](Out& o) {
        o.writeInt(30, 3);
        o.writeInt(-4, 1);
        o.writeInt(7, 2);
    });
    std::istringstream is(s);
    In in(is);
    ASSERT_EQ(in.count(), 3);
    // The writer sorts the TOC by id, negative ids included, whatever order the items were written
    // in.
    EXPECT_EQ(in.toc()[0].id, -4);
    EXPECT_EQ(in.toc()[1].id, 7);
    EXPECT_EQ(in.toc()[2].id, 30);
    EXPECT_EQ(in.readInt(30, 0), 3);
    EXPECT_EQ(in.readInt(-4, 0), 1);
}

TEST(TagStreamRead, AbsentItemsGiveDefaults) {
    const std::string s = write_stream([](Out& o) { o.writeInt(1, 9); });
    std::istringstream is(s);
    In in(is);
    EXPECT_EQ(in.readInt(2, -3), -3);
    EXPECT_EQ(in.readFloat(2, 2.5f), 2.5f);
    EXPECT_EQ(in.readDouble(2, 0.25), 0.25);
    EXPECT_EQ(in.readString(2), "");
    // Opening an absent sub-stream gives an empty one rather than an error.
    In sub(in, 5);
    EXPECT_EQ(sub.count(), 0);
    EXPECT_EQ(sub.readInt(0, 4), 4);
}

TEST(TagStreamRead, TypeMismatch) {
    const std::string s = write_stream([](Out& o) { o.writeInt(3, 9); });
    std::istringstream is(s);
    In in(is);
    try {
        in.readDouble(3, 0);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "type mismatch");
    }
    // Opening a sub-stream on an int item fails with the same kind of error as a mistyped read.
    EXPECT_THROW(In(in, 3), std::runtime_error);
}

TEST(TagStreamWrite, DuplicateIds) {
    std::ostringstream os;
    Out o(os);
    o.writeInt(1, 1);
    try {
        o.writeString(1, "x");
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "duplicate item id");
    }
    // A sub-stream whose id is taken fails when it closes, where the parent gets its entry.
    Out sub(o, 1);
    sub.writeInt(0, 1);
    EXPECT_THROW(sub.close(), std::logic_error);
}

TEST(TagStreamWrite, DestructorNeverWritesAndAbandonedSubStreamBlocksClose) {
    std::ostringstream os;
    {
        Out o(os);
        o.writeInt(0, 1);
        // destroyed without close: nothing more is written, nothing thrown
    }
    // Only the item's bytes are present: without `close` there is no TOC and no trailer.
    EXPECT_EQ(hex(os.str()), "fe 02");

    std::ostringstream os2;
    Out root(os2);
    {
        Out sub(root, 1);
        sub.writeInt(0, 1);
    }
    // The sub-stream was destroyed without `close`, so the root refuses to close.
    EXPECT_THROW(root.close(), std::logic_error);

    std::ostringstream os3;
    Out root3(os3);
    Out open_sub(root3, 1);
    EXPECT_THROW(root3.close(), std::logic_error);  // a sub-stream still open
    open_sub.close();
    root3.close();
    EXPECT_THROW(root3.close(), std::logic_error);  // twice
}

TEST(TagStreamWrite, CloseReportsAFailedStream) {
    std::ostringstream os;
    Out o(os);
    o.writeInt(0, 1);
    // Exceptions are turned off on the stream before badbit is set, so the throw has to come from
    // `close` checking the stream state itself.
    os.exceptions(std::ios_base::goodbit);
    os.setstate(std::ios_base::badbit);
    EXPECT_THROW(o.close(), std::ios_base::failure);
}

TEST(TagStreamWrite, ValuesOutOfRangeWriteNothing) {
    std::ostringstream os;
    Out o(os);
    // 1 << 29 is above the four-byte limit of 2^28 - 1, so the write throws before any byte
    // reaches the stream.
    EXPECT_THROW(o.writeInt(0, 1 << 29), std::range_error);
    EXPECT_EQ(os.str(), "");
    o.writeInt(0, 1);  // the id was not taken by the failed write
    o.close();
}

// A stream built by hand: items, then a TOC and trailer assembled from the given parts.
std::string hand_stream(const std::string& items, const std::string& toc) {
    std::string s = items + toc;
    std::string tail;
    // The TOC is placed right after the items, so its position is the size of the items.
    TagStream::append_packed(tail, static_cast<int>(items.size()));
    tail.resize(8, '\0');
    return s + tail;
}

template <class F>
std::string error_of(const std::string& s, F read) {
    try {
        std::istringstream is(s);
        In in(is);
        read(in);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

TEST(TagStreamRead, DamagedStreamsAreRefused) {
    struct Case {
        const char* name;
        std::string stream;
        std::string want;  // beginning of the message
    };
    const auto noread = [](In&) {};
    // These fail while the reader is being built, before any item is read, which is why `noread`
    // does nothing. Packed 63 (7e) for a position or count is far beyond these few bytes.
    const Case cases[] = {
        {"shorter than a trailer", bytes({0, 0, 0, 0, 0, 0, 0}), "damaged stream"},
        {"TOC position past the end", bytes({0x7e, 0, 0, 0, 0, 0, 0, 0}), "damaged stream"},
        {"unsorted TOC", hand_stream(bytes({0xfe, 0x02}), bytes({0x04, 0x04, 0x00, 0x02, 0x00})),
         "damaged stream: TOC not sorted"},
        {"repeated id", hand_stream(bytes({0xfe, 0x02}), bytes({0x04, 0x02, 0x00, 0x02, 0x00})),
         "damaged stream: TOC not sorted"},
        {"count larger than the bytes", hand_stream("", bytes({0x7e})), "damaged stream"},
        {"negative count", hand_stream("", bytes({0xfe})), "damaged stream"},
        {"item position past the TOC", hand_stream("", bytes({0x02, 0x00, 0x20})),
         "damaged stream"},
        {"negative item position", hand_stream("", bytes({0x02, 0x00, 0xfe})), "damaged stream"},
    };
    for (const Case& c : cases) {
        const std::string got = error_of(c.stream, noread);
        EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.name << ": " << got;
    }
    // Payloads checked against the remaining bytes.
    const std::string long_string =
        hand_stream(bytes({0xf8, 0x7e, 'a'}), bytes({0x02, 0x00, 0x00}));
    EXPECT_EQ(error_of(long_string, [](In& in) { in.readString(0); }),
              "damaged stream: string length past the end");
    const std::string negative_string =
        hand_stream(bytes({0xf8, 0xfe, 'a'}), bytes({0x02, 0x00, 0x00}));
    EXPECT_EQ(error_of(negative_string, [](In& in) { in.readString(0); }),
              "damaged stream: negative string length");
    const std::string short_double = hand_stream(bytes({0xfa, 1, 2}), bytes({0x02, 0x00, 0x00}));
    EXPECT_EQ(error_of(short_double, [](In& in) { in.readDouble(0, 0); }),
              "damaged stream: double past the end");
    // The sub-stream's own TOC count is packed 63 with no bytes after it. The error comes when the
    // sub-stream is opened, not when the root is read.
    const std::string sub_count = hand_stream(bytes({0xf6, 0x7e}), bytes({0x02, 0x00, 0x00}));
    EXPECT_EQ(error_of(sub_count, [](In& in) { In sub(in, 0); }),
              "damaged stream: TOC count past the end");
}

TEST(TagStreamRead, EveryTruncationAndByteFlipFailsCleanly) {
    const std::string good = write_stream([](Out& o) {
        o.writeInt(0, 100000);
        o.writeString(1, "hello");
        o.writeDouble(2, 3.5);
        Out sub(o, 3);
        sub.writeFloat(0, 2.0f);
        sub.writeString(1, "hello");
        sub.close();
    });
    auto read_all = [](const std::string& s) {
        std::istringstream is(s);
        In in(is);
        in.readInt(0, 0);
        in.readString(1);
        in.readDouble(2, 0);
        In sub(in, 3);
        sub.readFloat(0, 0);
        sub.readString(1);
    };
    read_all(good);
    // Every prefix of the valid stream, the empty one included, is read fully. Any
    // `std::exception` is accepted, so the loop only requires that reading ends normally or with
    // an exception.
    for (std::size_t n = 0; n < good.size(); ++n) {
        try {
            read_all(good.substr(0, n));
        } catch (const std::exception&) {
        }
    }
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string s = good;
            // Flips one bit at a time in every byte. Some flips leave a stream that still reads
            // without error, which is why nothing is asserted about the outcome.
            s[i] = static_cast<char>(s[i] ^ (1 << bit));
            try {
                read_all(s);
            } catch (const std::exception&) {
            }
        }
    }
}

}  // namespace
}  // namespace tolvane
