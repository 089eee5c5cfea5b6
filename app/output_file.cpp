/*
 * Asks the user where to save an output and opens the chosen file for writing. The constructor
 * builds the save dialog's format list from an indexed string list whose items are a
 * four-character type code followed by a name. It records the chosen path, whether the file is
 * replaced, and the type of the chosen format; ok_ stays false on cancel. open truncates the file
 * and throws a platform error with the errno text when opening fails.
 */
#include "app/output_file.h"

#include <cerrno>
#include <cstring>

#include "app/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/services.h"

namespace tolvane {

OutputFile::OutputFile(const std::string* documentName, const std::string& what,
                       int16_t formatList) {
  std::vector<std::string> formats;
  std::vector<OSType> types;
  if (formatList != 0) {
    for (int16_t i = 1;; ++i) {
      std::string item = get_indexed_string(formatList, i);
      if (item.empty()) break;
      // Padding before cutting keeps short items usable; for example, "TEXTPlain text" gives code
      // "TEXT" and name "Plain text", while "TXT" gives code "TXT " and no name.
      std::string code = (item + "    ").substr(0, 4);
      types.push_back(FourCC({code[0], code[1], code[2], code[3], 0}));
      formats.push_back(item.size() > 4 ? item.substr(4) : std::string());
    }
  }
  std::string proposed = documentName != nullptr ? *documentName + " " + what : what;
  auto choice = ui::FileDialogs::Get().AskSave("Save " + what + " As", proposed, formats);
  if (!choice) return;
  ok_ = true;
  path_ = choice->path;
  replacing_ = choice->replacing;
  if (!types.empty() && choice->format >= 0 && choice->format < static_cast<int>(types.size()))
    type_ = types[static_cast<size_t>(choice->format)];
}

std::string OutputFile::name() const { return path_.filename().string(); }

std::unique_ptr<std::ofstream> OutputFile::open(OSType, OSType) {
  errno = 0;
  auto f = std::make_unique<std::ofstream>(path_, std::ios::binary | std::ios::out | std::ios::trunc);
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
