#include "app/text/text_objects.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/dialogs/errors.h"
#include "results/numfmt.h"
#include "storage/model_file.h"
#include "storage/twstorage.h"
#include "app/text/text_editor.h"
#include "platform/gfx/picture_io.h"
#include "platform/text/engine.h"

namespace tolvane::text_objects {

namespace {

// The margins the pane adds around a measured reaction, on each side, and the room between the
// grey box's edges and the reaction's text.
constexpr int32_t kRxnMargin = 2;
constexpr int32_t kRxnPadH = 3;
constexpr int32_t kRxnPadV = 1;
// A picture object's frame: 2 pixels each side, 2 at the top.
constexpr int32_t kPictWidthExtra = 4;
constexpr int32_t kPictHeightExtra = 2;
// The unscaled reaction arrow (two half-arrows, one above the other) and the indent of the lines
// under the reaction.
constexpr int32_t kArrowWidth = 24;
constexpr int32_t kArrowHeight = 9;
constexpr int32_t kIndent = 36;
constexpr gfx::RGBColor kRxnBack{0xCCCC, 0xCCCC, 0xCCCC};

// The drawing scale of an engine instance ('scal'; 1 when absent).
float scale_of(const text::TextEngine* e) {
    float s = 1.0f;
    if (e != nullptr && e->GetUserInfo(text::FourCC("scal"), s) && s > 0.0f && std::isfinite(s))
        return s;
    return 1.0f;
}

// The text lines of an equation block, split at line ends; an empty last piece makes no line.
void add_lines(const std::string& text, std::vector<std::string>& out) {
    std::string line;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) out.push_back(line);
}

std::string side_text(const RCPtr<chemrxn::enode>& side) {
    return side ? side->text() : std::string();
}

// The smallest positive number that the generator does not have, preferring the one after the
// highest.
int free_number(const chemrxn::gen& g) {
    const int u = g.unique();
    if (u > 0 && !g.exists(u)) return u;
    int n = 1;
    while (g.exists(n)) ++n;
    return n;
}

void draw_arrow(gfx::Port& port, const gfx::Rect& r) {
    // Forward half-arrow above the middle, backward half-arrow below it.
    const int32_t w = r.width(), h = r.height();
    const int32_t head = std::max<int32_t>(2, h / 2);
    const int32_t up = r.top + h / 2 - std::max<int32_t>(1, h / 6);
    const int32_t down = r.top + h / 2 + std::max<int32_t>(1, h / 6);
    port.MoveTo(r.left, up);
    port.LineTo(r.left + w - 1, up);
    port.LineTo(r.left + w - 1 - head, up - head);
    port.MoveTo(r.left + w - 1, down);
    port.LineTo(r.left, down);
    port.LineTo(r.left + head, down + head);
}

}  // namespace

int rxn_number(const std::string& data) {
    if (data.size() < 4) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(data[static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
}

void set_rxn_number(std::string& data, int n) {
    if (data.size() < 4) return;
    const auto v = static_cast<uint32_t>(n);
    for (int i = 0; i < 4; ++i)
        data[static_cast<size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

bool acceptable(text::ObjectType type, const std::string& data) {
    if (type == kPicture) return !data.empty();
    if (type != kReaction) return true;
    try {
        return static_cast<bool>(TWStorage::ChemRxn::from_handle(data));
    } catch (const std::exception&) {
        return false;  // a side that is not reaction notation
    }
}

std::shared_ptr<const gfx::Picture> picture_of(const std::string& data) {
    // The last pictures decoded, by their bytes: an object's picture is measured and drawn again
    // and again, and an image inside it is costly to decode.
    struct Entry {
        std::string data;
        std::shared_ptr<const gfx::Picture> picture;
    };
    constexpr size_t kKept = 8;
    static std::deque<Entry> cache;
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->data == data) {
            Entry e = std::move(*it);
            cache.erase(it);
            cache.push_front(std::move(e));
            return cache.front().picture;
        }
    std::optional<gfx::Picture> p = gfx::DecodePicture(data);
    if (!p) return nullptr;
    cache.push_front(Entry{data, std::make_shared<const gfx::Picture>(std::move(*p))});
    if (cache.size() > kKept) cache.pop_back();
    return cache.front().picture;
}

gfx::Point picture_size(const std::string& data, float scale) {
    std::shared_ptr<const gfx::Picture> p = picture_of(data);
    if (!p) return gfx::Point{16 + kPictWidthExtra, 16 + kPictHeightExtra};
    return gfx::Point{fx2s(p->frame().width() * double(scale)) + kPictWidthExtra,
                      fx2s(p->frame().height() * double(scale)) + kPictHeightExtra};
}

std::string picture_data_from_file(const std::string& file) {
    if (gfx::IsImageFile(file)) {
        std::optional<gfx::Picture> p = gfx::PictureFromImage(file);
        if (!p) throw std::runtime_error("the image cannot be read");
        return gfx::EncodePicture(*p);
    }
    if (file.size() <= gfx::kPictureFileHeader)
        throw std::runtime_error("the file is too short to hold a picture");
    std::string data = file.substr(gfx::kPictureFileHeader);
    if (!gfx::DecodePicture(data)) throw std::runtime_error("the file does not hold a picture");
    return data;
}

gfx::Point render_chemrxn(const chemrxn::rxn& r, const RxnLook& look, gfx::Port* port,
                          gfx::Point origin) {
    const float s = look.scale;
    gfx::TextState bold;
    bold.font = look.font;
    bold.size = std::max<int16_t>(1, fx2s(look.size * s));
    bold.face = gfx::face::bold;
    gfx::TextState plain = bold;
    plain.face = 0;
    const int32_t indent = fx2s(kIndent * s);
    const int32_t arrowW = std::max<int32_t>(1, fx2s(kArrowWidth * s));
    const int32_t arrowH = std::max<int32_t>(1, fx2s(kArrowHeight * s));

    // The first line: "n: left", the arrow, "right".
    const std::string head = std::to_string(r.getNum()) + ": " + side_text(r.getLHS()) + " ";
    const std::string tail = " " + side_text(r.getRHS());
    const gfx::FontInfo bi = gfx::FontMetrics(bold);
    const int32_t headW = gfx::TextWidth(bold, head), tailW = gfx::TextWidth(bold, tail);
    const int32_t above = std::max<int32_t>(bi.ascent, arrowH);
    const int32_t firstH = above + bi.descent;
    int32_t width = headW + arrowW + tailW;
    if (port != nullptr) {
        const int32_t base = origin.v + above;
        port->SetTextState(bold);
        port->MoveTo(origin.h, base);
        port->DrawString(head);
        draw_arrow(*port,
                   gfx::Rect{base - arrowH, origin.h + headW, base, origin.h + headW + arrowW});
        port->MoveTo(origin.h + headW + arrowW, base);
        port->DrawString(tail);
    }

    // The lines below it: the rate, the constants, the initial values and the derivatives, as the
    // flags ask (the constants alone without flags).
    std::vector<std::string> lines;
    const uint8_t flags = look.flags != nullptr ? *look.flags : static_cast<uint8_t>(crf_kf_kr);
    if (flags & crf_rate) add_lines(r.getRateEqn(), lines);
    if (flags & crf_kf_kr) {
        add_lines(r.getKfEqn(), lines);
        add_lines(r.getKrEqn(), lines);
    }
    if (look.gen != nullptr) {
        try {
            if (flags & crf_init) add_lines(look.gen->gen_init(r.getNum(), ""), lines);
            if (flags & crf_diffeq) add_lines(look.gen->gen_diff(r.getNum(), ""), lines);
        } catch (const std::exception&) {
            // A reaction the generator does not hold shows its own lines only.
        }
    }
    const gfx::FontInfo pi = gfx::FontMetrics(plain);
    const int32_t lineH = pi.ascent + pi.descent;
    int32_t height = firstH;
    if (port != nullptr) port->SetTextState(plain);
    for (const std::string& l : lines) {
        width = std::max(width, indent + gfx::TextWidth(plain, l));
        if (port != nullptr) {
            port->MoveTo(origin.h + indent, origin.v + height + pi.ascent);
            port->DrawString(l);
        }
        height += lineH;
    }
    return gfx::Point{width, height};
}

namespace {

// The reaction of an object's record; null when it cannot be read.
RCPtr<TWStorage::ChemRxn> reaction_of(const std::string& data) {
    try {
        return TWStorage::ChemRxn::from_handle(data);
    } catch (const std::exception&) {
        return RCPtr<TWStorage::ChemRxn>();
    }
}

RxnLook look_of(TextEditor& pane, const text::EmbeddedObject& obj) {
    RxnLook look;
    look.gen = pane.has_gen() ? &pane.get_gen() : nullptr;
    look.flags = pane.GetChemRxnFlags();
    look.font = pane.ObjectFont();
    look.size = pane.ObjectSize();
    look.scale = scale_of(obj.owner());
    return look;
}

// The room between the grey box's edges and the reaction's text, at the drawing scale.
gfx::Point padding(float scale) {
    return gfx::Point{fx2s(kRxnPadH * scale), fx2s(kRxnPadV * scale)};
}

gfx::Point measure_reaction(TextEditor& pane, const text::EmbeddedObject& obj) {
    RCPtr<TWStorage::ChemRxn> r = reaction_of(obj.data());
    if (!r) return gfx::Point{16 + 2 * kRxnMargin, 16 + 2 * kRxnMargin};
    const RxnLook look = look_of(pane, obj);
    const gfx::Point p = render_chemrxn(*r, look, nullptr, gfx::Point{});
    const gfx::Point pad = padding(look.scale);
    return gfx::Point{p.h + 2 * (kRxnMargin + pad.h), p.v + 2 * (kRxnMargin + pad.v)};
}

void install_pictures() {
    static bool done = false;
    if (done) return;
    done = true;
    text::ObjectHandlers h;
    h.measure = [](text::EmbeddedObject& obj, bool) {
        return picture_size(obj.data(), scale_of(obj.owner()));
    };
    h.draw = [](gfx::Port& port, const gfx::Rect& box, text::EmbeddedObject& obj) {
        std::shared_ptr<const gfx::Picture> p = picture_of(obj.data());
        if (!p) return;
        port.DrawPicture(*p, gfx::Rect{box.top + 2, box.left + 2, box.bottom, box.right - 2});
    };
    h.accept = [](const text::Scrap::Object& o) { return acceptable(o.type, o.data); };
    text::TextEngine::InstallObjectHandlers(kPicture, h);
}

}  // namespace

namespace {

// The reaction handlers that only measure and draw, for an instance whose objects belong to the
// pane's text (the pane's own, and its printing copy).
void measure_and_draw(TextEditor* p, text::ObjectHandlers& h) {
    h.accept = [](const text::Scrap::Object& o) { return acceptable(o.type, o.data); };
    h.measure = [p](text::EmbeddedObject& obj, bool) { return measure_reaction(*p, obj); };
    h.draw = [p](gfx::Port& port, const gfx::Rect& box, text::EmbeddedObject& obj) {
        RCPtr<TWStorage::ChemRxn> r = reaction_of(obj.data());
        const gfx::Rect inner = box.inset(kRxnMargin, kRxnMargin);
        port.RGBBackColor(kRxnBack);
        port.EraseRect(inner);
        port.RGBForeColor(gfx::kBlack);
        if (!r) return;
        try {
            const RxnLook look = look_of(*p, obj);
            const gfx::Point pad = padding(look.scale);
            render_chemrxn(*r, look, &port, gfx::Point{inner.left + pad.h, inner.top + pad.v});
        } catch (const std::exception&) {
        }
    };
}

}  // namespace

void install(TextEditor& pane) {
    install_pictures();
    TextEditor* p = &pane;
    text::ObjectHandlers h;
    measure_and_draw(p, h);
    h.measure = [p](text::EmbeddedObject& obj, bool measureOnly) {
        if (!measureOnly && obj.owner() == &p->Engine()) {
            // Come into the text: its reaction joins the generator, renumbered when the number is
            // taken (a pasted copy).
            try {
                RCPtr<TWStorage::ChemRxn> r = TWStorage::ChemRxn::from_handle(obj.data());
                if (!r) throw std::runtime_error("The reaction object is damaged.");
                chemrxn::gen& g = p->get_gen();
                int n = r->getNum();
                if (n <= 0 || g.exists(n)) {
                    n = free_number(g);
                    set_rxn_number(obj.data(), n);
                }
                g.add(chemrxn::rxn(n, r->getLHS(), r->getRHS(), r->getKf(), r->getKr()));
                p->recalc_obj_sizes();
            } catch (const std::exception& e) {
                error_msg(e.what());
            }
        }
        return measure_reaction(*p, obj);
    };
    h.release = [p](text::EmbeddedObject& obj, bool disposing) {
        if (disposing || !p->has_gen()) return true;
        try {
            chemrxn::gen& g = p->get_gen();
            const int n = rxn_number(obj.data());
            if (g.exists(n)) g.remove(n);
            p->recalc_obj_sizes();
            return true;
        } catch (const std::exception& e) {
            error_msg(e.what());
            return false;
        }
    };
    h.click = [p](gfx::Point, uint16_t modifiers, uint32_t, text::EmbeddedObject& obj) {
        if ((modifiers & text::kDoubleClickModifier) == 0) return false;
        int n = rxn_number(obj.data());
        p->BroadcastMessage(editor_msg::DoubleClick, &n);
        return true;
    };
    h.plainText = [](const text::EmbeddedObject& obj) {
        RCPtr<TWStorage::ChemRxn> r = reaction_of(obj.data());
        return r ? side_text(r->getLHS()) + " <--> " + side_text(r->getRHS()) : std::string();
    };
    text::TextEngine::InstallObjectHandlers(kReaction, h, &pane.Engine());
}

void install_print(TextEditor& pane, text::TextEngine& copy) {
    install_pictures();
    text::ObjectHandlers h;
    measure_and_draw(&pane, h);
    text::TextEngine::InstallObjectHandlers(kReaction, h, &copy);
}

}  // namespace tolvane::text_objects
