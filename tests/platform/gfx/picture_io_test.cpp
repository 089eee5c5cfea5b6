#include "platform/gfx/picture_io.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "platform/gfx/image.h"
#include "platform/gfx/picture.h"

using namespace tolvane::gfx;

namespace {

// A picture that uses every operation, with values at the edges of their fields.
Picture every_operation() {
  const Rect frame = Rect::FromSize(-3, -4, 120, 90);
  Recorder r(frame);
  r.RGBBackColor(RGBColor{0xFFFF, 0xEEEE, 0x0001});
  r.EraseRect(frame);
  PenState pen;
  pen.loc = Point{5, 6};
  pen.size = Point{2, 3};
  pen.mode = mode::patXor;
  pen.pat = kGrayPat;
  r.SetPenState(pen);
  r.MoveTo(-2, 1);
  r.LineTo(100, 70);
  r.RGBForeColor(RGBColor{0x1234, 0x8000, 0xFFFF});
  TextState t;
  t.font = font::geneva;
  t.face = face::bold | face::underline;
  t.size = 14;
  t.mode = mode::grayishTextOr;
  r.SetTextState(t);
  r.MoveTo(10, 30);
  r.DrawString("Gr\xA8" "fe");  // a Mac Roman byte above 127
  r.DrawString("");
  Region clip(Rect{0, 0, 50, 60});
  clip.unite(Rect{55, 10, 80, 110});
  r.SetClip(clip);
  r.FrameRect(Rect{1, 2, 30, 40});
  r.PaintRect(Rect{3, 4, 5, 6});
  r.InvertRect(Rect{0, 0, 80, 80});
  r.FillRect(Rect{10, 10, 40, 40}, kLtGrayPat);
  r.FrameOval(Rect{20, 20, 61, 47});
  r.PaintOval(Rect{21, 22, 23, 24});
  r.EraseOval(Rect{0, 0, 9, 9});
  r.InvertOval(Rect{40, 40, 60, 70});
  r.FillOval(Rect{5, 60, 25, 90}, kDkGrayPat);
  r.SetClip(Region());
  Bitmap b(11, 3);  // a width that is not a whole number of bytes
  for (int v = 0; v < 3; ++v)
    for (int h = 0; h < 11; ++h) b.set(h, v, (h * 7 + v) % 3 == 0);
  r.CopyBits(b, Point{12, 13}, mode::srcXor);
  r.CopyBits(Bitmap(), Point{0, 0}, mode::srcOr);
  return r.take();
}

}  // namespace

TEST(PictureBytes, EveryOperationComesBackUnchanged) {
  Picture p = every_operation();
  std::string bytes = EncodePicture(p);
  EXPECT_EQ(bytes.substr(0, 8), "TVPICT01");
  std::optional<Picture> back = DecodePicture(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->frame(), p.frame());
  EXPECT_EQ(back->Describe(), p.Describe());
  // The same bytes again, and the same pixels when replayed.
  EXPECT_EQ(EncodePicture(*back), bytes);
  EXPECT_EQ(Render(*back), Render(p));
  // Bitmaps bit for bit.
  const Picture::Item& copy = back->items()[back->items().size() - 2];
  ASSERT_EQ(copy.op, Picture::Op::CopyBits);
  ASSERT_TRUE(copy.bits);
  for (int v = 0; v < 3; ++v)
    for (int h = 0; h < 11; ++h) EXPECT_EQ(copy.bits->get(h, v), (h * 7 + v) % 3 == 0) << h << "," << v;
}

TEST(PictureBytes, FilesHave512ZeroBytesInFront) {
  Picture p = every_operation();
  std::string file = EncodePictureFile(p);
  ASSERT_EQ(file.size(), 512 + EncodePicture(p).size());
  EXPECT_EQ(file.substr(0, 512), std::string(512, '\0'));
  ASSERT_TRUE(DecodePictureFile(file).has_value());
  EXPECT_EQ(DecodePictureFile(file)->Describe(), p.Describe());
  EXPECT_FALSE(DecodePictureFile(file.substr(0, 511)).has_value());
  EXPECT_FALSE(DecodePicture(file).has_value());  // the header is not a picture
}

TEST(PictureBytes, DamagedBytesAreRefusedNeverMisread) {
  const std::string good = EncodePicture(every_operation());
  // Every cut short.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(DecodePicture(good.substr(0, n)).has_value()) << "cut at " << n;
  // Extra bytes at the end.
  EXPECT_FALSE(DecodePicture(good + '\0').has_value());
  struct Case {
    const char* name;
    size_t at;
    char byte;
  } cases[] = {
      {"signature", 0, 'X'},
      {"unknown operation", 8 + 16 + 4, char(0x7F)},
      {"item count far too large", 8 + 16 + 3, char(0x7F)},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    bad[c.at] = c.byte;
    EXPECT_FALSE(DecodePicture(bad).has_value()) << c.name;
  }
  // Random damage: whatever comes back replays without harm.
  std::mt19937 rng(12345);
  for (int i = 0; i < 500; ++i) {
    std::string bad = good;
    for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] = static_cast<char>(rng());
    if (std::optional<Picture> p = DecodePicture(bad)) {
      Image im(Rect::FromSize(0, 0, 64, 64));
      auto port = im.port();
      p->Draw(*port, im.bounds());
    }
  }
}

TEST(PictureBytes, HugeSizesInTheBytesAreRefused) {
  Recorder r(Rect::FromSize(0, 0, 10, 10));
  r.CopyBits(Bitmap(2, 2), Point{0, 0}, mode::srcOr);
  std::string bytes = EncodePicture(r.take());
  // The bitmap's width and height follow the operation, the point and the mode.
  const size_t wAt = 8 + 16 + 4 + 1 + 8 + 2;
  std::string wide = bytes;
  wide[wAt + 3] = 0x40;  // width 2^30 + 2
  EXPECT_FALSE(DecodePicture(wide).has_value());
  std::string negative = bytes;
  negative[wAt + 7] = char(0x80);  // negative height
  EXPECT_FALSE(DecodePicture(negative).has_value());
  // Coordinates past 16 bits, pens and text too large to draw in reasonable time.
  struct Case {
    const char* name;
    std::function<void(Recorder&)> draw;
  } cases[] = {
      {"rectangle", [](Recorder& p) { p.PaintOval(Rect{0, 0, 40000, 10}); }},
      {"point", [](Recorder& p) { p.MoveTo(-40000, 0); }},
      {"pen", [](Recorder& p) { p.PenSize(300, 1); }},
      {"negative pen", [](Recorder& p) { p.PenSize(1, -1); }},
      {"text size", [](Recorder& p) { p.TextSize(2000); }},
  };
  for (const Case& c : cases) {
    Recorder rec(Rect::FromSize(0, 0, 10, 10));
    c.draw(rec);
    EXPECT_FALSE(DecodePicture(EncodePicture(rec.take())).has_value()) << c.name;
  }
}
