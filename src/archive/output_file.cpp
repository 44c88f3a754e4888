// Where items go below the output root; the platform's SafeTree walks the
// folders without following links.
#include "archive/output_file.h"

#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/safe_tree.h"
#include "report/messages.h"

#include <openssl/evp.h>
#include <utility>

namespace quarnel {
namespace {

[[noreturn]] void Throw(Msg id, const std::string& path, int code)
{
    throw OutputError(Text(id, {path, SystemReason(code)}), code);
}

// The platform's failure in the user's language, with its code kept.
[[noreturn]] void Rethrow(const Error& e)
{
    const auto* fs = dynamic_cast<const FileSystemError*>(&e);
    if (!fs)
        throw OutputError(e.what(), 0);
    switch (fs->op()) {
    case FileSystemError::Op::CreateFolder:
        Throw(Msg::FolderCreate, fs->path(), fs->code());
    case FileSystemError::Op::FolderIsLink:
        throw OutputError(Text(Msg::FolderIsLink, {fs->path()}), fs->code());
    case FileSystemError::Op::CreateFile:
        Throw(Msg::FileCreate, fs->path(), fs->code());
    case FileSystemError::Op::WriteFile:
        break;
    }
    Throw(Msg::FileWrite, fs->path(), fs->code());
}

// SHA-256 of what passes through, for the manifest.
class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new())
    {
        if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1)
            throw Error("SHA-256 is not available");
    }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_, data, size); }
    std::string Hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx_, digest, &length);
        static const char* const kHex = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < length; ++i) {
            out += kHex[digest[i] >> 4];
            out += kHex[digest[i] & 15];
        }
        return out;
    }

private:
    EVP_MD_CTX* ctx_;
};

bool IsItemSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Appends to a descriptor; a failed write throws with the final file's name,
// which is what the user knows.
class FileSink final : public ByteSink {
public:
    FileSink(int fd, const std::string& shownPath) : fd_(fd), shownPath_(shownPath) {}

    std::uint64_t written = 0;
    Sha256 hash;

    void Write(const void* data, std::size_t size) override
    {
        hash.Add(data, size);
        written += size;
        int code = 0;
        if (!platform::WriteAll(fd_, data, size, &code))
            Throw(Msg::FileWrite, shownPath_, code);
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
    if (!platform::DirectoryExists(folder) && !platform::MakeDirectory(folder)) {
        Throw(Msg::FolderCreate, folder, platform::LastSystemError());
    }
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

struct OutputTree::Pending::Impl {
    Impl(std::string shownPath, std::string finalName, platform::SafeTree::NewFile newFile)
        : shown(std::move(shownPath)), name(std::move(finalName)), file(std::move(newFile)),
          sink(file.Fd(), shown)
    {
    }
    std::string shown;
    std::string name;
    platform::SafeTree::NewFile file;
    FileSink sink;
};

OutputTree::Pending::Pending(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

OutputTree::Pending::~Pending() = default;

ByteSink& OutputTree::Pending::Sink()
{
    return impl_->sink;
}

OutputTree::Written OutputTree::Pending::Commit()
{
    Impl& d = *impl_;
    Written written;
    written.replacedOlder = platform::KindOf(d.shown) != platform::FileKind::Missing;
    try {
        d.file.Commit(d.name, d.shown);
    } catch (const Error& e) {
        Rethrow(e);
    }
    written.size = d.sink.written;
    written.sha256 = d.sink.hash.Hex();
    return written;
}

std::unique_ptr<OutputTree::Pending> OutputTree::Begin(const OutputTarget& target)
{
    std::string shown = DiskPath(target);
    try {
        platform::SafeTree::NewFile file = impl_->tree.Create(target.folders, target.name, shown);
        return std::unique_ptr<Pending>(
            new Pending(std::make_unique<Pending::Impl>(std::move(shown), target.name, std::move(file))));
    } catch (const OutputError&) {
        throw;
    } catch (const Error& e) {
        Rethrow(e);
    }
}

OutputTree::Written OutputTree::Write(const OutputTarget& target,
                                     const std::function<void(ByteSink&)>& fill)
{
    const std::unique_ptr<Pending> pending = Begin(target);
    fill(pending->Sink());
    return pending->Commit();
}

} // namespace quarnel
