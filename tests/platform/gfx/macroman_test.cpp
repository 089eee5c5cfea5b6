#include "platform/gfx/macroman.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>

using namespace tolvane::gfx;

TEST(MacRoman, EveryByteRoundTripsAndNoTwoBytesShareACharacter) {
    std::set<char16_t> seen;
    for (int b = 0; b < 256; ++b) {
        char16_t u = macroman_to_unicode(static_cast<unsigned char>(b));
        EXPECT_EQ(unicode_to_macroman(u), b) << "byte " << b;
        EXPECT_TRUE(seen.insert(u).second) << "byte " << b;
    }
}

TEST(MacRoman, AgreesWithTheCLibrarysConverter) {
    // glibc's MACINTOSH table predates the euro sign (0xDB), has no Apple logo (0xF0) and gives the
    // Greek capital delta for the increment sign (0xC6).
    iconv_t cd = iconv_open("UTF-16LE", "MACINTOSH");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no MACINTOSH converter";
    for (int b = 0; b < 256; ++b) {
        if (b == 0xDB || b == 0xF0 || b == 0xC6) continue;
        char in = static_cast<char>(b);
        unsigned char out[4] = {};
        char* ip = &in;
        char* op = reinterpret_cast<char*>(out);
        size_t il = 1, ol = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << "byte " << b;
        char16_t want = static_cast<char16_t>(out[0] | (out[1] << 8));
        EXPECT_EQ(macroman_to_unicode(static_cast<unsigned char>(b)), want) << "byte " << b;
    }
    iconv_close(cd);
}

TEST(MacRoman, StringsKeepTheirLength) {
    std::string mac = "a\xD2quoted\xD3 \xB9r\xB2\r";
    std::u16string u = macroman_to_utf16(mac);
    ASSERT_EQ(u.size(), mac.size());
    EXPECT_EQ(u[1], u'\u201C');
    EXPECT_EQ(u[10], u'\u03C0');
    EXPECT_EQ(utf16_to_macroman(u), mac);
    // A character without a Mac Roman byte becomes the replacement, one for one.
    EXPECT_EQ(utf16_to_macroman(u"x\u4E2Dy"), "x?y");
}
