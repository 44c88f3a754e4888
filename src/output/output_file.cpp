#include "output/output_file.h"

#include "base/digest.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/safe_tree.h"

#include <optional>
#include <vector>

namespace quarnel {
namespace {

// The platform's failure in the user's language, naming the path.
[[noreturn]] void Rethrow(const Error& e, Language language)
{
    const auto* fs = dynamic_cast<const FileSystemError*>(&e);
    if (!fs)
        throw Error(e.what());
    switch (fs->op()) {
    case FileSystemError::Op::CreateFolder:
        throw Error(Text(language, Msg::FolderCreate, {fs->path(), SystemReason(language, fs->code())}));
    case FileSystemError::Op::FolderIsLink:
        throw Error(Text(language, Msg::FolderIsLink, {fs->path()}));
    case FileSystemError::Op::CreateFile:
        throw Error(Text(language, Msg::FileCreate, {fs->path(), SystemReason(language, fs->code())}));
    case FileSystemError::Op::WriteFile:
        break;
    }
    throw Error(Text(language, Msg::FileWrite, {fs->path(), SystemReason(language, fs->code())}));
}

} // namespace

PlaceBelow SplitBelow(const std::string& root, const std::string& path)
{
    std::size_t start = 0;
    if (path.compare(0, root.size(), root) == 0)
        start = root.size();
    else if (!root.empty() && platform::IsPathSeparator(root.back()) &&
             path.compare(0, root.size() - 1, root, 0, root.size() - 1) == 0)
        start = root.size() - 1;
    PlaceBelow place;
    std::string part;
    for (std::size_t i = start; i <= path.size(); ++i) {
        if (i < path.size() && !platform::IsPathSeparator(path[i])) {
            part += path[i];
            continue;
        }
        if (!part.empty() && part != ".")
            place.folders.push_back(std::move(part));
        part.clear();
    }
    if (!place.folders.empty()) {
        place.name = std::move(place.folders.back());
        place.folders.pop_back();
    }
    return place;
}

struct OutputFile::Impl {
    platform::SafeTree tree;
    PlaceBelow place;
    std::optional<platform::SafeTree::NewFile> file;
    Digest sha{Digest::Kind::Sha256};
    std::uint64_t size = 0;
    bool inOrder = true; // false after WriteAt or Resize: hash the finished file
    bool callerHashes = false;
    std::optional<Digest> callerSha; // the caller's digest, once handed over
    bool replacedOlder = false;
    std::optional<WrittenFile> finished; // size and hash, once Finish() ran

    explicit Impl(std::string root) : tree(std::move(root)) {}
};

OutputFile::OutputFile(const std::string& root, const std::string& path, Language language)
    : path_(path), language_(language), impl_(std::make_unique<Impl>(platform::WithTrailingSeparator(root)))
{
    impl_->place = SplitBelow(platform::WithTrailingSeparator(root), path);
    // A path that leaves the root or names no file is our own mistake; it
    // must never become a write elsewhere.
    for (const std::string& level : impl_->place.folders)
        if (level == "..")
            throw Error(Text(language, Msg::FileCreate, {path, SystemReason(language, 0)}));
    if (impl_->place.name.empty() || impl_->place.name == "..")
        throw Error(Text(language, Msg::FileCreate, {path, SystemReason(language, 0)}));
    try {
        impl_->file.emplace(impl_->tree.Create(impl_->place.folders, impl_->place.name, path));
    } catch (const Error& e) {
        Rethrow(e, language);
    }
}

OutputFile::~OutputFile() = default;

void MakeFolderBelow(const std::string& root, const std::string& folder, Language language)
{
    // A file that is never committed: the levels stay, the file goes.
    OutputFile probe(root, platform::WithTrailingSeparator(folder) + platform::kPartialPrefix + "probe",
                     language);
}

std::string OutputFile::TempPath() const
{
    return impl_->file ? impl_->file->TempPath() : std::string();
}

void OutputFile::Write(const void* data, std::size_t size)
{
    int error = 0;
    if (!impl_->file || !platform::WriteAll(impl_->file->Fd(), data, size, &error))
        throw Error(Text(language_, Msg::FileWrite, {path_, SystemReason(language_, error)}));
    if (impl_->inOrder && !impl_->callerHashes)
        impl_->sha.Add(data, size);
    impl_->size += size;
}

void OutputFile::HashedByCaller()
{
    if (!impl_->file || impl_->size != 0 || !impl_->inOrder)
        throw Error(Text(language_, Msg::FileWrite, {path_, SystemReason(language_, 0)}));
    impl_->callerHashes = true;
}

void OutputFile::TakeHash(Digest sha)
{
    if (!impl_->callerHashes || impl_->finished)
        throw Error(Text(language_, Msg::FileWrite, {path_, SystemReason(language_, 0)}));
    impl_->callerSha = std::move(sha);
}

void OutputFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size)
{
    int error = 0;
    if (!impl_->file || !platform::WriteAt(impl_->file->Fd(), data, size, offset, &error))
        throw Error(Text(language_, Msg::FileWrite, {path_, SystemReason(language_, error)}));
    impl_->inOrder = false;
}

void OutputFile::Resize(std::uint64_t size)
{
    int error = 0;
    if (!impl_->file || !platform::ResizeOpenFile(impl_->file->Fd(), size, &error))
        throw Error(Text(language_, Msg::FileWrite, {path_, SystemReason(language_, error)}));
    impl_->inOrder = false;
}

void OutputFile::Finish()
{
    if (!impl_->file)
        throw Error(Text(language_, Msg::FileWrite, {path_, SystemReason(language_, 0)}));
    if (impl_->finished)
        return;
    WrittenFile written;
    written.path = path_;
    const int fd = impl_->file->Fd();
    int error = 0;
    if (impl_->inOrder && impl_->callerHashes) {
        // A hash never handed over is our own mistake; no file goes out unnamed.
        if (!impl_->callerSha)
            throw Error(Text(language_, Msg::FileWrite, {path_, SystemReason(language_, 0)}));
        written.size = impl_->size;
        written.sha256 = impl_->callerSha->FinishHex();
    } else if (impl_->inOrder) {
        written.size = impl_->size;
        written.sha256 = impl_->sha.FinishHex();
    } else {
        // Written out of order: the finished bytes are what the hash names.
        Digest sha(Digest::Kind::Sha256);
        std::vector<char> chunk(1 << 20);
        std::uint64_t at = 0;
        for (;;) {
            const long long n = platform::ReadAt(fd, chunk.data(), chunk.size(), at, &error);
            if (n < 0)
                throw Error(Text(language_, Msg::FileWrite, {path_, SystemReason(language_, error)}));
            if (n == 0)
                break;
            sha.Add(chunk.data(), static_cast<std::size_t>(n));
            at += static_cast<std::uint64_t>(n);
        }
        written.size = at;
        written.sha256 = sha.FinishHex();
    }
    impl_->finished = std::move(written);
}

WrittenFile OutputFile::Commit()
{
    Finish();
    WrittenFile written = *impl_->finished;
    written.replacedOlder = platform::KindOf(path_) != platform::FileKind::Missing;
    try {
        impl_->file->Commit(impl_->place.name, path_);
    } catch (const Error& e) {
        impl_->file.reset();
        Rethrow(e, language_);
    }
    impl_->file.reset();
    return written;
}

} // namespace quarnel
