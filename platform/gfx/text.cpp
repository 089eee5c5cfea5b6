// Fonts and text through the toolkit: metrics and one-bit glyph images, without antialiasing so
// that text looks alike on every back end.
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <map>
#include <mutex>

#include "platform/gfx/fonts.h"
#include "platform/gfx/port.h"
#include "platform/gfx/qt_text.h"
#include "platform/gfx/macroman.h"

namespace tolvane::gfx {
namespace {

// Numbers given to font names other than the five known ones, stored in both directions so that
// FontName and family_of can turn a number back into its name. Numbering starts at 1024 and goes
// up by one for each new name.
struct FontTable {
    std::map<int16_t, std::string> byNumber;
    std::map<std::string, int16_t> byName;
    int16_t next = 1024;
};

FontTable& table() {
    // Made on first use and shared by every call in this file.
    static FontTable t;
    return t;
}

// The family that draws a font number.
QString family_of(int16_t number) {
    // The built-in numbers map to fixed DejaVu families. A registered number uses its own name as
    // the family, and any other number falls back to the sans family.
    switch (number) {
    case font::times: return QStringLiteral("DejaVu Serif");
    case font::courier:
    case font::monaco: return QStringLiteral("DejaVu Sans Mono");
    case font::system:
    case font::application:
    case font::geneva:
    case font::helvetica: return QStringLiteral("DejaVu Sans");
    default: break;
    }
    auto it = table().byNumber.find(number);
    if (it != table().byNumber.end()) return MacRomanToQString(it->second);
    return QStringLiteral("DejaVu Sans");
}

}  // namespace

QString MacRomanToQString(std::string_view macRoman) {
    std::u16string u = macroman_to_utf16(macRoman);
    return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

QFont ToQFont(const TextState& t) {
    QFont f(family_of(t.font));
    // A size of zero or below becomes one pixel, because a pixel size must be positive.
    f.setPixelSize(std::max<int>(1, t.size));
    f.setBold(t.face & face::bold);
    f.setItalic(t.face & face::italic);
    f.setUnderline(t.face & face::underline);
    // No shaping: no ligatures and no kerning, so that a string is exactly as wide as the sum of its
    // characters and a text engine can place every character by adding advances.
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferNoShaping));
    f.setHintingPreference(QFont::PreferFullHinting);
    f.setKerning(false);
    return f;
}

int16_t FontNumber(std::string_view name) {
    static const std::pair<const char*, int16_t> known[] = {{"Geneva", font::geneva},
                                                            {"Monaco", font::monaco},
                                                            {"Times", font::times},
                                                            {"Helvetica", font::helvetica},
                                                            {"Courier", font::courier}};
    // The known names return their fixed numbers before the table is looked at, so they are never
    // registered. Any other name gets the same number on every call: for example, the first new
    // name gets 1024 and a second, different one gets 1025.
    for (const auto& [n, id] : known)
        if (name == n) return id;
    FontTable& t = table();
    std::string key(name);
    auto it = t.byName.find(key);
    if (it != t.byName.end()) return it->second;
    int16_t id = t.next++;
    t.byName[key] = id;
    t.byNumber[id] = key;
    return id;
}

std::string FontName(int16_t number) {
    switch (number) {
    case font::geneva: return "Geneva";
    case font::monaco: return "Monaco";
    case font::times: return "Times";
    case font::helvetica: return "Helvetica";
    case font::courier: return "Courier";
    case font::system:
    // system and application both report Geneva, the same sans family that family_of draws them
    // with. An unregistered number yields an empty string.
    case font::application: return "Geneva";
    default: break;
    }
    auto it = table().byNumber.find(number);
    return it != table().byNumber.end() ? it->second : std::string();
}

std::vector<std::string> InstalledFontNames() {
    std::vector<std::string> out;
    for (const QString& f : QFontDatabase::families()) {
        // QString holds UTF-16, so its code units are taken as they are and converted to MacRoman
        // for the caller.
        std::u16string u(reinterpret_cast<const char16_t*>(f.utf16()), f.size());
        out.push_back(utf16_to_macroman(u));
    }
    return out;
}

FontInfo FontMetrics(const TextState& t) {
    QFontMetrics m(ToQFont(t));
    FontInfo fi;
    fi.ascent = static_cast<int16_t>(m.ascent());
    fi.descent = static_cast<int16_t>(m.descent());
    fi.widMax = static_cast<int16_t>(m.maxWidth());
    // A negative leading from the toolkit is reported as zero.
    fi.leading = static_cast<int16_t>(std::max(0, m.leading()));
    return fi;
}

int32_t TextWidth(const TextState& t, std::string_view macRoman) {
    // Empty text has zero width, and no font is built for it.
    if (macRoman.empty()) return 0;
    return QFontMetrics(ToQFont(t)).horizontalAdvance(MacRomanToQString(macRoman));
}

std::array<int32_t, 256> CharAdvances(const TextState& t) {
    QFontMetrics m(ToQFont(t));
    std::array<int32_t, 256> out{};
    // Each byte value is measured as the single Unicode character it stands for in MacRoman, so
    // the table can be indexed by the raw byte.
    for (int c = 0; c < 256; ++c)
        out[static_cast<size_t>(c)] =
            m.horizontalAdvance(QChar(macroman_to_unicode(static_cast<unsigned char>(c))));
    return out;
}

Bitmap RenderText(const TextState& t, std::string_view macRoman) {
    FontInfo fi = FontMetrics(t);
    int32_t w = TextWidth(t, macRoman);
    int32_t h = fi.ascent + fi.descent;
    Bitmap b(w, h);
    // The image is exactly as wide as the text's advance and as tall as ascent plus descent; when
    // either size is zero, the empty bitmap is returned without drawing.
    if (w <= 0 || h <= 0) return b;
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(ToQFont(t));
        p.setPen(Qt::black);
        // The baseline is at y = ascent, so descenders fill the rows below it.
        p.drawText(0, fi.ascent, MacRomanToQString(macRoman));
    }
    for (int32_t y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        // A pixel becomes a set bit when its alpha is at least 128, which is half of full
        // coverage.
        for (int32_t x = 0; x < w; ++x) b.set(x, y, qAlpha(row[x]) >= 128);
    }
    return b;
}

}  // namespace tolvane::gfx
