/*
 * Connects the program's file dialogs and clipboard to the toolkit. File dialogs go through run,
 * which records the chosen file's folder; StartFolder then prefers the front document's folder,
 * else that recorded folder, else home. The clipboard writes text, pictures (PNG plus the
 * program's own stored form) and custom byte formats as one QMimeData each. Get returns an
 * installed replacement when Set gave one, else a toolkit object made on first use; the base
 * Clipboard defaults let a replacement implement only GetData and still answer picture queries.
 */
#include "platform/ui/services.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>

#include "platform/gfx/image.h"
#include "platform/gfx/picture_io.h"
#include "platform/ui/drag.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/window.h"

namespace tolvane::ui {
namespace {

// Set by SetDocumentFolder; StartFolder asks it first when it holds a callable.
std::function<std::string()> g_documentFolder;
// Absolute folder of the file last chosen in any dialog run through run; empty until one is
// chosen.
std::string g_lastFolder;

// Runs a file dialog over the window in front; the chosen file, or nothing when cancelled.
std::optional<QString> run(QFileDialog& d) {
    // Cancelling, or accepting with no file selected, gives nothing and leaves the last folder as
    // it was.
    const int result = RunToolkitDialog(d);
    if (result != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
    QString file = d.selectedFiles().first();
    // Records the folder before returning, so the next dialog starts there when no document folder
    // is usable.
    FileDialogs::NoteChosen(file.toStdString());
    return file;
}

class ToolkitFileDialogs : public FileDialogs {
public:
    std::optional<SaveChoice> AskSave(const std::string& title, const std::string& proposedName,
                                      const std::vector<std::string>& formats) override {
        QFileDialog d(nullptr, ToQString(title));
        d.setAcceptMode(QFileDialog::AcceptSave);
        // The start folder is a UTF-8 file-system path, unlike the title and name, which are Mac
        // Roman.
        d.setDirectory(QString::fromStdString(StartFolder()));
        d.selectFile(ToQString(proposedName));
        QStringList filters;
        for (const std::string& f : formats) filters << ToQString(f);
        if (!filters.isEmpty()) {
            d.setNameFilters(filters);
            // A name typed without an extension gets the chosen type's, before the dialog checks
            // whether that file exists.
            auto suffix = [](const QString& filter) {
                // Reads the extension from the last "(*." pattern up to ')' or a space. For
                // example, "Pictures (*.pict *.png)" gives "pict". A filter without that pattern
                // gives an empty suffix, so no extension is added.
                const qsizetype open = filter.lastIndexOf(QStringLiteral("(*."));
                if (open < 0) return QString();
                qsizetype end = open + 3;
                while (end < filter.size() && filter[end] != u')' && filter[end] != u' ') ++end;
                return filter.mid(open + 3, end - open - 3);
            };
            d.setDefaultSuffix(suffix(filters.first()));
            // Follows the user's filter choice so the added extension matches the chosen type. The
            // connection is owned by d, so it ends with the dialog.
            QObject::connect(&d, &QFileDialog::filterSelected, &d,
                             [&d, suffix](const QString& f) { d.setDefaultSuffix(suffix(f)); });
        }
        std::optional<QString> file = run(d);
        if (!file) return std::nullopt;
        SaveChoice c;
        c.path = file->toStdString();
        // indexOf gives -1 when the selected filter is not in the list, and always -1 when no
        // formats were offered; clamping makes both 0.
        c.format = std::max<int>(0, static_cast<int>(filters.indexOf(d.selectedNameFilter())));
        // Checked after the dialog closes: true when a file of that name exists at that moment.
        c.replacing = QFileInfo::exists(*file);
        return c;
    }
    std::optional<std::string> AskOpen(const std::string& title) override {
        // With no filters, AskOpenFiltered sets no name filters, so any existing file can be
        // chosen.
        return AskOpenFiltered(title, {});
    }
    std::optional<std::string> AskOpenFiltered(const std::string& title,
                                               const std::vector<std::string>& filters) override {
        QFileDialog d(nullptr, ToQString(title));
        d.setAcceptMode(QFileDialog::AcceptOpen);
        // Only a file that already exists can be accepted.
        d.setFileMode(QFileDialog::ExistingFile);
        d.setDirectory(QString::fromStdString(StartFolder()));
        QStringList list;
        for (const std::string& f : filters) list << ToQString(f);
        if (!list.isEmpty()) d.setNameFilters(list);
        std::optional<QString> file = run(d);
        if (!file) return std::nullopt;
        return file->toStdString();
    }
};

class ToolkitClipboard : public Clipboard {
public:
    void PutText(const std::string& macRoman) override {
        QApplication::clipboard()->setText(ToQString(macRoman));
    }
    // Renders the picture to an image for the PNG form. Both forms go on a single QMimeData, so
    // one setMimeData replaces the whole clipboard at once.
    void PutPicture(const gfx::Picture& p) override {
        gfx::Image im = gfx::Render(p);
        std::vector<uint8_t> png = im.EncodePNG();
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(kPngMimeType),
                      QByteArray(reinterpret_cast<const char*>(png.data()),
                                 static_cast<qsizetype>(png.size())));
        // Our own picture in its stored form, for this program and other copies of it.
        std::string own = gfx::EncodePicture(p);
        data->setData(QString::fromLatin1(kPictureMimeType),
                      QByteArray(own.data(), static_cast<qsizetype>(own.size())));
        // The clipboard takes ownership of the QMimeData allocated above.
        QApplication::clipboard()->setMimeData(data);
    }
    std::optional<std::string> GetText() override {
        const QMimeData* d = QApplication::clipboard()->mimeData();
        // Covers an empty clipboard as well as one holding only non-text formats.
        if (d == nullptr || !d->hasText()) return std::nullopt;
        return FromQString(d->text());
    }
    void PutTextAndData(const std::string& macRoman, const std::string& mimeType,
                        const std::string& bytes) override {
        auto* data = new QMimeData;
        data->setText(ToQString(macRoman));
        // The custom type name is converted as Latin-1, so it is expected to be plain ASCII.
        data->setData(QString::fromLatin1(mimeType.c_str()),
                      QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        QApplication::clipboard()->setMimeData(data);
    }
    std::optional<std::string> GetData(const std::string& mimeType) override {
        const QMimeData* d = QApplication::clipboard()->mimeData();
        const QString type = QString::fromLatin1(mimeType.c_str());
        if (d == nullptr || !d->hasFormat(type)) return std::nullopt;
        QByteArray bytes = d->data(type);
        // Copies the bytes out of the toolkit's buffer into a new string.
        return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    bool HasPicture() override {
        const QMimeData* d = QApplication::clipboard()->mimeData();
        // Only the format names are checked; nothing is decoded.
        return d != nullptr && (d->hasFormat(QString::fromLatin1(kPictureMimeType)) ||
                                d->hasFormat(QString::fromLatin1(kPngMimeType)));
    }
};

// Replacements installed by Set, not owned; null means the toolkit object is used.
FileDialogs* g_dialogs = nullptr;
Clipboard* g_clipboard = nullptr;

}  // namespace

std::string FileDialogs::StartFolder() {
    // An empty path or one that is no longer a directory is skipped and the next choice is tried.
    auto usable = [](const std::string& f) {
        return !f.empty() && QFileInfo(QString::fromStdString(f)).isDir();
    };
    if (g_documentFolder) {
        const std::string doc = g_documentFolder();
        if (usable(doc)) return doc;
    }
    if (usable(g_lastFolder)) return g_lastFolder;
    return QDir::homePath().toStdString();
}

void FileDialogs::SetDocumentFolder(std::function<std::string()> folder) {
    g_documentFolder = std::move(folder);
}

void FileDialogs::NoteChosen(const std::string& path) {
    // Keeps the folder holding the chosen file; for example, "/home/u/a.png" gives "/home/u".
    g_lastFolder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
}

FileDialogs& FileDialogs::Get() {
    // Created on first use, and kept even while a replacement is installed.
    static ToolkitFileDialogs toolkit;
    return g_dialogs != nullptr ? *g_dialogs : toolkit;
}
void FileDialogs::Set(FileDialogs* d) { g_dialogs = d; }

// A clipboard without custom formats keeps only the text; the format name and bytes are dropped.
void Clipboard::PutTextAndData(const std::string& macRoman, const std::string&,
                               const std::string&) {
    PutText(macRoman);
}
std::optional<std::string> Clipboard::GetData(const std::string&) { return std::nullopt; }

std::optional<gfx::Picture> Clipboard::GetPicture() {
    // Decoding is left to OfferedPicture, which reads each form through this object's GetData.
    return OfferedPicture([this](const std::string& type) { return GetData(type); });
}

bool Clipboard::HasPicture() {
    // Fetches the bytes of each form just to see whether they are present; the toolkit clipboard
    // overrides this with a format check.
    return GetData(kPictureMimeType).has_value() || GetData(kPngMimeType).has_value();
}

Clipboard& Clipboard::Get() {
    static ToolkitClipboard toolkit;
    return g_clipboard != nullptr ? *g_clipboard : toolkit;
}
void Clipboard::Set(Clipboard* c) { g_clipboard = c; }

}  // namespace tolvane::ui
