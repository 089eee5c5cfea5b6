// Services that talk to the desktop: file dialogs and the clipboard. Each is a small interface
// with a toolkit implementation; tests install their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/picture.h"

namespace tolvane::ui {

struct SaveChoice {
    std::string path;        // the chosen file (UTF-8 file-system path)
    int format = 0;          // index into the offered formats, 0 when none were offered
    bool replacing = false;  // the file exists and the user agreed to replace it
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // A save dialog: the window title, the proposed file name (Mac Roman) and the formats to choose
    // from (empty for none). Nothing when cancelled.
    virtual std::optional<SaveChoice> AskSave(const std::string& title,
                                              const std::string& proposedName,
                                              const std::vector<std::string>& formats) = 0;
    // An open dialog for any file. Nothing when cancelled.
    virtual std::optional<std::string> AskOpen(const std::string& title) = 0;
    // An open dialog that offers the given name filters ("Pictures (*.pict *.png)"), the first
    // one chosen. The default ignores the filters.
    virtual std::optional<std::string> AskOpenFiltered(const std::string& title,
                                                       const std::vector<std::string>& filters) {
        (void)filters;
        return AskOpen(title);
    }

    static FileDialogs& Get();
    // Installs a replacement (not owned); null restores the toolkit's dialogs.
    static void Set(FileDialogs* d);

    // The folder a file dialog starts in: the folder of the document in front when it has one (the
    // program says which with SetDocumentFolder), else the folder of the file last chosen in a
    // dialog, else the home folder. Folders that no longer exist are passed over.
    static std::string StartFolder();
    // `folder` gives the front document's folder, or "" when it has none.
    static void SetDocumentFolder(std::function<std::string()> folder);
    // A dialog reports the file the user chose.
    static void NoteChosen(const std::string& path);
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Text goes out as Mac Roman converted to Unicode; line ends as they are.
    virtual void PutText(const std::string& macRoman) = 0;
    // A picture goes out as PNG (for other programs) and as the recorded picture (for us).
    virtual void PutPicture(const gfx::Picture& p) = 0;
    virtual std::optional<std::string> GetText() = 0;
    // The picture on the clipboard: ours, or a PNG image that another program put there
    // (ui::OfferedPicture); nothing when there is none or it does not decode. The default reads
    // both forms through GetData.
    virtual std::optional<gfx::Picture> GetPicture();
    // Whether the clipboard offers a picture in either form, without decoding it (GetPicture may
    // still find it damaged).
    virtual bool HasPicture();
    // Text together with the same content in a format of this program's own (`mimeType`); other
    // programs see the text. The default keeps the text only.
    virtual void PutTextAndData(const std::string& macRoman, const std::string& mimeType,
                                const std::string& bytes);
    // The clipboard's content in the format `mimeType` (one of this program's own, or a standard
    // one such as image/png), when it holds one.
    virtual std::optional<std::string> GetData(const std::string& mimeType);

    static Clipboard& Get();
    static void Set(Clipboard* c);
};

}  // namespace tolvane::ui
