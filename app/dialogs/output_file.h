// The Save-As dialog for exported files (graphs, tables, parameter lists, text) and the file it
// chooses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/folders.h"

namespace tolvane {

class OutputFile {
public:
    // Shows the save dialog at once: title "Save " + what + " As", proposed name the document's name
    // (without ".tvm"), a blank and `what` (only `what` without a document). With a string list, its items up to the
    // first empty one make the format choices: the first four characters are the file type, the
    // rest the text shown, with its file pattern in parentheses ("Comma-separated text (*.csv)").
    // A name that ends in one of the patterns' extensions (in any case) takes that format; any
    // other takes the format chosen in the menu, and a name without an extension gets its
    // pattern's.
    OutputFile(const std::string* documentName, const std::string& what, int16_t formatList);

    bool ok() const { return ok_; }
    // The file type of the format to write (0 without formats).
    OSType type() const { return type_; }
    const std::filesystem::path& path() const { return path_; }
    bool replacing() const { return replacing_; }
    // The file's name as the user sees it (Mac Roman).
    std::string name() const;

    // Opens the chosen file for writing from its start: an existing file is truncated (and kept),
    // a new one created. Failures throw the layer's PlatformError with the system's error number.
    std::unique_ptr<std::ofstream> open(OSType creator, OSType type);
    // Shows "Can't write “name”" with the failure.
    void report(const std::exception& e) const;

    // The extension of a format's first file pattern ("(*.csv)" gives ".csv"); empty when none.
    static std::string format_extension(const std::string& format);

private:
    bool ok_ = false;
    bool replacing_ = false;
    OSType type_ = 0;
    std::filesystem::path path_;
};

}  // namespace tolvane
