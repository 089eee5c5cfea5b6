// The flowchart editor's icon folders as the program keeps them: the icon folder ("Custom Icons"
// in the shared folder; empty when there is none) and the folder chosen in the preferences inside
// it. The application object keeps them; the preferences dialog reads and chooses them through
// this interface, which it finds on the top commander.
#pragma once

#include <filesystem>
#include <string>

namespace tolvane {

class IconFolders {
public:
    virtual ~IconFolders() = default;

    virtual const std::filesystem::path& get_icondir() const = 0;
    virtual const std::filesystem::path& get_usericondir() const = 0;
    // Chooses the user icon folder by its name (the preferences' icon folder name).
    virtual void set_usericondir(const std::string& name) = 0;
};

}  // namespace tolvane
