#include "app/dialogs/output_file.h"

#include <cerrno>
#include <cstring>

#include "app/dialogs/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/services.h"

namespace tolvane {

namespace {

// ASCII letters in lower case; other bytes as they are.
std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

OutputFile::OutputFile(const std::string* documentName, const std::string& what,
                       int16_t formatList) {
    std::vector<std::string> formats;
    std::vector<OSType> types;
    if (formatList != 0) {
        for (int16_t i = 1;; ++i) {
            std::string item = get_indexed_string(formatList, i);
            if (item.empty()) break;
            std::string code = (item + "    ").substr(0, 4);
            types.push_back(FourCC({code[0], code[1], code[2], code[3], 0}));
            formats.push_back(item.size() > 4 ? item.substr(4) : std::string());
        }
    }
    // The model file's own extension stays out of the proposal, so that the export's type gives it
    // its extension.
    std::string base = documentName != nullptr ? *documentName : std::string();
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".tvm") == 0)
        base.resize(base.size() - 4);
    std::string proposed = documentName != nullptr ? base + " " + what : what;
    auto choice = ui::FileDialogs::Get().AskSave("Save " + what + " As", proposed, formats);
    if (!choice) return;
    ok_ = true;
    path_ = choice->path;
    replacing_ = choice->replacing;
    if (types.empty()) return;
    // A name typed with one of the formats' extensions is written in that format, whatever the
    // menu says: a file named t.csv must hold comma-separated text. Any other name is written in
    // the format chosen in the menu, and one typed without an extension gets that format's.
    const std::string typed = lower_ascii(path_.extension().string());
    for (size_t i = 0; i < formats.size(); ++i)
        if (!typed.empty() && lower_ascii(format_extension(formats[i])) == typed) {
            type_ = types[i];
            return;
        }
    if (choice->format < 0 || choice->format >= static_cast<int>(types.size())) return;
    type_ = types[static_cast<size_t>(choice->format)];
    const std::string ext = format_extension(formats[static_cast<size_t>(choice->format)]);
    if (!ext.empty() && path_.extension().empty() && !path_.filename().empty()) path_ += ext;
}

std::string OutputFile::format_extension(const std::string& format) {
    const size_t open = format.rfind("(*.");
    if (open == std::string::npos) return {};
    const size_t close = format.find_first_of(" )", open + 3);
    if (close == std::string::npos || close == open + 3) return {};
    return format.substr(open + 2, close - open - 2);
}

std::string OutputFile::name() const { return path_.filename().string(); }

std::unique_ptr<std::ofstream> OutputFile::open(OSType, OSType) {
    errno = 0;
    auto f =
        std::make_unique<std::ofstream>(path_, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!f->is_open()) {
        int err = errno != 0 ? errno : EIO;
        throw ui::PlatformError(err, std::strerror(err));
    }
    return f;
}

void OutputFile::report(const std::exception& e) const {
    error_msg("Can't write \xD2" + name() + "\xD3", e);
}

}  // namespace tolvane
