// Where items go below the output root; the platform's SafeTree walks the
// folders without following links.
#include "archive/output_file.h"

#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/safe_tree.h"

#include <utility>

namespace quarnel {
namespace {

std::string Reason(int code)
{
    return platform::SystemErrorText(code);
}

bool IsItemSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Appends to a descriptor; a failed write throws with the final file's name,
// which is what the user knows.
class FileSink final : public ByteSink {
public:
    FileSink(int fd, const std::string& shownPath) : fd_(fd), shownPath_(shownPath) {}

    void Write(const void* data, std::size_t size) override
    {
        int code = 0;
        if (!platform::WriteAll(fd_, data, size, &code))
            throw Error("Cannot write file \"" + shownPath_ + "\". " + Reason(code));
    }

private:
    int fd_;
    const std::string& shownPath_;
};

} // namespace

ItemPathParts SplitItemPath(const std::string& itemPath)
{
    const std::size_t cut = itemPath.find_last_of("\\:");
    if (cut == std::string::npos)
        return {std::string(), itemPath};
    return {itemPath.substr(0, cut + 1), itemPath.substr(cut + 1)};
}

std::optional<OutputTarget> CheckOutputPath(const std::string& folder, const std::string& name)
{
    OutputTarget target;
    std::size_t start = 0;
    while (start <= folder.size()) {
        std::size_t end = start;
        while (end < folder.size() && !IsItemSeparator(folder[end]))
            ++end;
        const std::string level = folder.substr(start, end - start);
        if (level == "..")
            return std::nullopt;
        if (!level.empty() && level != ".")
            target.folders.push_back(level);
        start = end + 1;
    }
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("\\/") != std::string::npos)
        return std::nullopt;
    target.name = name;
    return target;
}

std::string PrepareOutputRoot(const std::string& outputFolder, const std::string& leaf)
{
    const std::string base =
        platform::WithTrailingSeparator(outputFolder.empty() ? platform::ProgramFolder() : outputFolder);
    const std::string folder = base + leaf;
    if (!platform::DirectoryExists(folder) && !platform::MakeDirectory(folder))
        throw Error("Cannot create folder \"" + folder + "\". " +
                    Reason(platform::LastSystemError()));
    return folder + platform::PathSeparator();
}

struct OutputTree::Impl {
    explicit Impl(std::string root) : tree(std::move(root)) {}
    platform::SafeTree tree;
};

OutputTree::OutputTree(std::string root) : impl_(std::make_unique<Impl>(std::move(root))) {}

OutputTree::~OutputTree() = default;

std::string OutputTree::DiskPath(const OutputTarget& target) const
{
    return impl_->tree.FolderPath(target.folders, target.folders.size()) + target.name;
}

void OutputTree::Write(const OutputTarget& target, const std::function<void(ByteSink&)>& fill)
{
    const std::string shown = DiskPath(target);
    platform::SafeTree::NewFile file = impl_->tree.Create(target.folders, target.name, shown);
    FileSink sink(file.Fd(), shown);
    fill(sink);
    file.Commit(target.name, shown);
}

} // namespace quarnel
