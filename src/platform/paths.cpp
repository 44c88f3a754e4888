// Path text helpers shared by every platform; only the separator test differs.
#include "platform/files.h"

namespace quarnel::platform {

std::string FolderPart(const std::string& path)
{
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsPathSeparator(path[i - 1]))
            return path.substr(0, i);
    }
    return {};
}

std::string FileNamePart(const std::string& path)
{
    return path.substr(FolderPart(path).size());
}

std::string WithTrailingSeparator(const std::string& folder)
{
    if (folder.empty() || IsPathSeparator(folder.back()))
        return folder;
    return folder + PathSeparator();
}

std::string ProgramFolder()
{
    return FolderPart(ProgramPath());
}

} // namespace quarnel::platform
