// The archive reader over the 7-Zip library: the library is loaded at run
// time, the archive file is read through our own stream object, and each
// extracted item is written into a ByteSink through our own output stream.
#include "archive/sevenzip.h"

#include "archive/com_ptr.h"
#include "archive/sevenzip_abi.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/library.h"
#include "report/messages.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>

namespace quarnel {

using namespace sz;

void MemorySink::Write(const void* data, std::size_t size)
{
    data_.append(static_cast<const char*>(data), size);
}

namespace {

// ---------------------------------------------------------------- errors

// The library reports system errors the Windows way, as 0x8007xxxx with the
// code in the low word; on POSIX that code is an errno value.
constexpr std::uint32_t kWin32Facility = 0x80070000u;

HRESULT HResultFromErrno(int code)
{
    return static_cast<HRESULT>(kWin32Facility | (static_cast<std::uint32_t>(code) & 0xFFFFu));
}

// The library's failure code as a reason in the user's language. The codes
// that only a fault of ours or of the library can cause keep their number,
// which is what a bug report needs.
std::string HResultText(HRESULT hr)
{
    switch (hr) {
    case kAbort: return Text(Msg::ArcAborted);
    case kOutOfMemory: return Text(Msg::ArcOutOfMemory);
    default: break;
    }
    const auto u = static_cast<std::uint32_t>(hr);
    if ((u & 0xFFFF0000u) == kWin32Facility)
        return SystemReason(static_cast<int>(u & 0xFFFFu));
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", u);
    return Text(Msg::ArcEngineError, {buf});
}

template <class E = Error>
[[noreturn]] void Fail(Msg id, std::initializer_list<std::string_view> args = {})
{
    throw E(Text(id, args));
}

// Item numbers as people count them, from 1.
std::string Ordinal(std::uint32_t index)
{
    return std::to_string(std::uint64_t{index} + 1);
}

// ---------------------------------------------------------------- library

std::mutex gOverrideLock;
std::string gOverride;

std::string LibraryPath()
{
    {
        std::lock_guard lock(gOverrideLock);
        if (!gOverride.empty())
            return gOverride;
    }
    // Without a folder the name alone would make the loader search the
    // system's library path instead of the program's folder.
    const std::string folder = platform::ProgramFolder();
    const std::string own = platform::SharedLibraryFileName("7z");
    if (!folder.empty() && platform::FileExists(folder + own))
        return folder + own;
    const std::string system = platform::SystemSevenZipLibrary();
    return system.empty() ? folder + own : system;
}

// One loaded copy of the library; unloading waits until every object that
// the library made has been released (the owners are declared after it).
class Library {
public:
    Library()
    {
        const std::string path = LibraryPath();
        const std::string name = platform::FileNamePart(path);
        if (!lib_.Load(path))
            Fail(Msg::ArcLoadFailed, {name});
        createObject_ = platform::SymbolAs<CreateObjectFunc>(lib_, "CreateObject");
        if (!createObject_)
            Fail(Msg::ArcNotSevenZip, {name});
        if (!lib_.Symbol("GetHandlerProperty"))
            Fail(Msg::ArcNoFormats, {name});
        // The strings that GetProperty returns were allocated by the library,
        // so only its own SysFreeString may free them; on Windows the library
        // uses the system's strings and exports none of its own.
        freeString_ = platform::SymbolAs<SysFreeStringFunc>(lib_, "SysFreeString");
        if (!freeString_)
            freeString_ = reinterpret_cast<SysFreeStringFunc>(platform::SystemStringFree());
        if (!freeString_)
            Fail(Msg::ArcNotSevenZip, {name});
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    HRESULT CreateObject(const GUID& clsid, const GUID& iid, void** out) const
    {
        return createObject_(&clsid, &iid, out);
    }
    void FreeString(BSTR s) const
    {
        if (s)
            freeString_(s);
    }

private:
    platform::SharedLibrary lib_;
    CreateObjectFunc createObject_ = nullptr;
    SysFreeStringFunc freeString_ = nullptr;
};

// A property value; a string in it goes back to the library that made it.
class PropValue {
public:
    explicit PropValue(const Library& lib) : lib_(lib) { std::memset(&v_, 0, sizeof v_); }
    ~PropValue()
    {
        if (v_.vt == VT_BSTR)
            lib_.FreeString(v_.bstrVal);
    }
    PropValue(const PropValue&) = delete;
    PropValue& operator=(const PropValue&) = delete;

    PROPVARIANT* get() { return &v_; }
    const PROPVARIANT& operator*() const { return v_; }

private:
    const Library& lib_;
    PROPVARIANT v_;
};

// ---------------------------------------------------------------- formats

constexpr std::uint8_t kTarFormat = 0xEE;

struct Format {
    const char* name;
    std::uint8_t id; // 0: this library build has no handler for it
    std::initializer_list<const char*> extensions;
};

// Extensions are compared upper-cased and whole, dot included.
const Format kFormats[] = {
    {"zip", 0x01, {".ZIP", ".JAR", ".XPI"}},
    {"bzip2", 0x02, {".BZ2", ".BZIP2", ".TBZ2", ".TBZ"}},
    {"rar", 0x03, {".RAR", ".R00"}},
    {"arj", 0x04, {".ARJ"}},
    {"Z", 0x05, {".Z", ".TAZ"}},
    {"lzh", 0x06, {".LZH", ".LHA"}},
    {"7z", 0x07, {".7Z"}},
    {"cab", 0x08, {".CAB"}},
    {"nsis", 0x09, {".NSIS"}},
    {"lzma", 0x0A, {".LZMA", ".LZMA86"}},
    {"pe", 0xDD, {".PE", ".EXE", ".DLL", ".SYS"}},
    {"elf", 0xDE, {".ELF"}},
    {"mach-o", 0xDF, {".MACHO"}},
    {"udf", 0xE0, {".UDF"}},
    {"xar", 0xE1, {".XAR"}},
    {"mub", 0xE2, {".MUB"}},
    {"hfs", 0xE3, {".HGS", ".CD"}},
    {"dmg", 0xE4, {".DMG"}},
    {"compound", 0xE5, {".MSI", ".DOC", ".XLS", ".PPT"}},
    {"wim", 0xE6, {".WIM", ".SWM"}},
    {"iso", 0xE7, {".ISO"}},
    {"bkf", 0x00, {".BKF"}},
    {"chm", 0xE9, {".CHM", ".CHI", ".CHQ", ".CHW", ".HXS", ".HXI", ".HXR", ".HXQ", ".HXW", ".LIT"}},
    {"split", 0xEA, {".001"}},
    {"rpm", 0xEB, {".RPM"}},
    {"deb", 0xEC, {".DEB"}},
    {"cpio", 0xED, {".CPIO"}},
    {"tar", kTarFormat, {".TAR"}},
    {"gzip", 0xEF, {".GZ", ".GZIP", ".TGZ", ".TPZ"}},
};

// True when the file's first 512-byte block is all zeros: a tar end marker.
bool StartsWithZeroBlock(platform::InputFile& file)
{
    char block[512];
    if (file.ReadAt(block, sizeof block, 0) != static_cast<std::int64_t>(sizeof block))
        return false;
    for (char c : block) {
        if (c != 0)
            return false;
    }
    return true;
}

const Format* FormatForFile(const std::string& path)
{
    const std::string name = platform::FileNamePart(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return nullptr;
    std::string ext = name.substr(dot);
    for (char& c : ext) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    for (const Format& f : kFormats) {
        for (const char* e : f.extensions) {
            if (ext == e)
                return &f;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- COM objects

// Reference counting for the objects we hand to the library. The virtual
// destructor comes after the interface's methods in the table, so the
// library sees exactly the layout it expects.
template <class Iface>
class ComObject : public Iface {
public:
    ComObject() = default;
    virtual ~ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    std::uint32_t QN_STDCALL AddRef() override { return ++refs_; }
    std::uint32_t QN_STDCALL Release() override
    {
        const std::uint32_t left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    HRESULT Answer(const GUID& iid, void** out, std::initializer_list<GUID> ids)
    {
        if (!out)
            return kInvalidArg;
        for (const GUID& id : ids) {
            if (iid == id) {
                *out = static_cast<Iface*>(this);
                AddRef();
                return kOk;
            }
        }
        *out = nullptr;
        return kNoInterface;
    }

private:
    std::atomic<std::uint32_t> refs_{0};
};

template <class T, class... Args>
ComPtr<T> MakeCom(Args&&... args)
{
    return ComPtr<T>::Share(new T(std::forward<Args>(args)...));
}

// The archive file, read through a buffer: the engine reads headers in small
// pieces, and one system call per piece would dominate listing a large tar.
class FileInStream final : public ComObject<IInStream> {
public:
    // The buffer is made here: nothing may throw once the engine calls us.
    explicit FileInStream(std::unique_ptr<platform::InputFile> file)
        : file_(std::move(file)), buffer_(std::make_unique<char[]>(kBufferSize))
    {
    }

    HRESULT QN_STDCALL QueryInterface(const GUID& iid, void** out) override
    {
        return Answer(iid, out, {IID_IUnknown, IID_ISequentialInStream, IID_IInStream});
    }

    HRESULT QN_STDCALL Read(void* data, std::uint32_t size, std::uint32_t* processed) override
    {
        if (processed)
            *processed = 0;
        if (size == 0)
            return kOk;
        if (pos_ < bufStart_ || pos_ >= bufStart_ + bufLen_) {
            if (size >= kBufferSize) {
                // Big reads (item data) go straight to the caller's memory.
                std::size_t got = 0;
                if (const HRESULT hr = ReadAt(pos_, data, size, &got); hr != kOk)
                    return hr;
                pos_ += got;
                if (processed)
                    *processed = static_cast<std::uint32_t>(got);
                return kOk;
            }
            std::size_t got = 0;
            if (const HRESULT hr = ReadAt(pos_, buffer_.get(), kBufferSize, &got); hr != kOk)
                return hr;
            bufStart_ = pos_;
            bufLen_ = got;
            if (got == 0)
                return kOk; // end of file
        }
        const std::uint64_t offset = pos_ - bufStart_;
        const std::uint64_t n = std::min<std::uint64_t>(size, bufLen_ - offset);
        std::memcpy(data, buffer_.get() + offset, static_cast<std::size_t>(n));
        pos_ += n;
        if (processed)
            *processed = static_cast<std::uint32_t>(n);
        return kOk;
    }

    HRESULT QN_STDCALL Seek(std::int64_t offset, std::uint32_t origin,
                            std::uint64_t* newPosition) override
    {
        std::int64_t base = 0;
        switch (origin) {
        case kSeekSet: base = 0; break;
        case kSeekCurrent: base = static_cast<std::int64_t>(pos_); break;
        case kSeekEnd: base = static_cast<std::int64_t>(file_->Size()); break;
        default: return kInvalidArg;
        }
        if (offset < 0 && -offset > base)
            return kInvalidArg;
        pos_ = static_cast<std::uint64_t>(base + offset);
        if (newPosition)
            *newPosition = pos_;
        return kOk;
    }

private:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    // One read at `at`; short only at the end of the file.
    HRESULT ReadAt(std::uint64_t at, void* data, std::size_t size, std::size_t* got)
    {
        auto* p = static_cast<char*>(data);
        *got = 0;
        while (*got < size) {
            const std::int64_t n = file_->ReadAt(p + *got, size - *got, at + *got);
            if (n < 0)
                return HResultFromErrno(file_->ErrorCode());
            if (n == 0)
                break;
            *got += static_cast<std::size_t>(n);
        }
        return kOk;
    }

    std::unique_ptr<platform::InputFile> file_;
    std::uint64_t pos_ = 0;
    std::unique_ptr<char[]> buffer_;
    std::uint64_t bufStart_ = 0;
    std::uint64_t bufLen_ = 0;
};

// Hands the engine's output to a ByteSink. A sink's exception cannot cross
// the library, so it is kept here and thrown again once Extract returns.
class SinkOutStream final : public ComObject<ISequentialOutStream> {
public:
    explicit SinkOutStream(ByteSink& sink) : sink_(&sink) {}

    HRESULT QN_STDCALL QueryInterface(const GUID& iid, void** out) override
    {
        return Answer(iid, out, {IID_IUnknown, IID_ISequentialOutStream});
    }

    HRESULT QN_STDCALL Write(const void* data, std::uint32_t size,
                             std::uint32_t* processed) override
    {
        if (processed)
            *processed = 0;
        if (!sink_ || error_)
            return kFail;
        try {
            sink_->Write(data, size);
        } catch (...) {
            error_ = std::current_exception();
            return kFail;
        }
        if (processed)
            *processed = size;
        return kOk;
    }

    // The sink belongs to the caller of Extract; the engine may in theory
    // keep this object longer.
    std::exception_ptr Finish()
    {
        sink_ = nullptr;
        return error_;
    }

private:
    ByteSink* sink_;
    std::exception_ptr error_;
};

// What every extract callback of ours answers alike: the interfaces, and
// no interest in the engine's progress.
class ExtractCallbackBase : public ComObject<IArchiveExtractCallback> {
public:
    HRESULT QN_STDCALL QueryInterface(const GUID& iid, void** out) override
    {
        return Answer(iid, out, {IID_IUnknown, IID_IProgress, IID_IArchiveExtractCallback});
    }
    HRESULT QN_STDCALL SetTotal(std::uint64_t) override { return kOk; }
    HRESULT QN_STDCALL SetCompleted(const std::uint64_t*) override { return kOk; }
    HRESULT QN_STDCALL PrepareOperation(std::int32_t) override { return kOk; }
};

class ExtractCallback final : public ExtractCallbackBase {
public:
    ExtractCallback(std::uint32_t index, ComPtr<SinkOutStream> out)
        : index_(index), out_(std::move(out))
    {
    }

    HRESULT QN_STDCALL GetStream(std::uint32_t index, ISequentialOutStream** out,
                                 std::int32_t askExtractMode) override
    {
        if (!out)
            return kInvalidArg;
        *out = nullptr;
        if (index == index_ && askExtractMode == kExtractModeExtract)
            *out = ComPtr<ISequentialOutStream>::Share(out_.get()).detach();
        return kOk;
    }
    // The engine calls a cut-short or damaged item a success of Extract and
    // says so only here; passing that on as success would leave a partial
    // file that looks complete.
    HRESULT QN_STDCALL SetOperationResult(std::int32_t result) override
    {
        if (result_ == 0)
            result_ = result;
        return kOk;
    }
    std::int32_t Result() const { return result_; }

private:
    std::uint32_t index_;
    ComPtr<SinkOutStream> out_;
    std::int32_t result_ = 0;
};

// Item paths arrive as wide text; we give UTF-8 with '\\' between the parts.
// Even where wchar_t is 32 bits wide, the library gives a character beyond
// the first plane as a UTF-16 surrogate pair: it is joined on every platform.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string ItemPathToUtf8(const wchar_t* s)
{
    constexpr char32_t kReplacement = 0xFFFD;
    std::string out;
    if (!s)
        return out;
    std::size_t len = 0;
    while (s[len])
        ++len;
    out.reserve(len + len / 2);
    for (std::size_t i = 0; i < len; ++i) {
        auto c = static_cast<char32_t>(s[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < len) {
            const auto low = static_cast<char32_t>(s[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c == U'/')
            c = U'\\';
        else if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)
            c = kReplacement;
        AppendUtf8(out, c);
    }
    return out;
}

// ---------------------------------------------------------------- walking

// The engine's reads of a sequential tar go to a ByteSource. The source's
// exception cannot cross the library: it is kept and thrown again after.
class SourceInStream final : public ComObject<ISequentialInStream> {
public:
    explicit SourceInStream(ByteSource& source) : source_(&source) {}

    HRESULT QN_STDCALL QueryInterface(const GUID& iid, void** out) override
    {
        return Answer(iid, out, {IID_IUnknown, IID_ISequentialInStream});
    }

    HRESULT QN_STDCALL Read(void* data, std::uint32_t size, std::uint32_t* processed) override
    {
        if (processed)
            *processed = 0;
        if (!source_ || error_)
            return kFail;
        std::size_t got = 0;
        try {
            got = source_->Read(data, size);
        } catch (...) {
            error_ = std::current_exception();
            return kFail;
        }
        if (total_ < 512) {
            const auto* p = static_cast<const unsigned char*>(data);
            for (std::size_t i = 0; i < got && total_ + i < 512; ++i)
                zeroStart_ = zeroStart_ && p[i] == 0;
        }
        total_ += got;
        if (processed)
            *processed = static_cast<std::uint32_t>(got);
        return kOk;
    }

    // What the source threw, if it did.
    std::exception_ptr Error() const { return error_; }
    // The source belongs to the walk's caller; the engine may in theory keep
    // this object longer.
    void Detach() { source_ = nullptr; }
    // True when the stream began with a whole zero block: a tar's end marker.
    bool StartsWithZeroBlock() const { return zeroStart_ && total_ >= 512; }

private:
    ByteSource* source_;
    std::exception_ptr error_;
    std::uint64_t total_ = 0;
    bool zeroStart_ = true;
};

// Hands each item the engine meets to the visitor, and the taken items'
// bytes to the visitor's sinks.
class WalkCallback final : public ExtractCallbackBase {
public:
    WalkCallback(const Library& lib, IInArchive& archive, TarVisitor& visitor)
        : lib_(lib), archive_(archive), visitor_(visitor)
    {
    }

    HRESULT QN_STDCALL GetStream(std::uint32_t index, ISequentialOutStream** out,
                                 std::int32_t askExtractMode) override
    {
        if (!out)
            return kInvalidArg;
        *out = nullptr;
        taking_ = false;
        if (askExtractMode != kExtractModeExtract)
            return kOk;
        ++items_;
        try {
            ReadItem(index);
            ByteSink* sink = visitor_.Take(item_);
            if (sink) {
                out_ = MakeCom<SinkOutStream>(*sink);
                taking_ = true;
                *out = ComPtr<ISequentialOutStream>::Share(out_.get()).detach();
            }
        } catch (...) {
            error_ = std::current_exception();
            return kAbort;
        }
        return kOk;
    }
    HRESULT QN_STDCALL SetOperationResult(std::int32_t result) override
    {
        if (!taking_)
            return kOk;
        taking_ = false;
        if (std::exception_ptr sinkError = out_->Finish()) {
            error_ = sinkError;
            return kAbort;
        }
        out_.reset();
        try {
            visitor_.Taken(item_, result == 0);
        } catch (...) {
            error_ = std::current_exception();
            return kAbort;
        }
        return kOk;
    }

    std::uint32_t Items() const { return items_; }

    // What a sink or the visitor threw, first of all.
    std::exception_ptr Finish()
    {
        if (!error_ && out_)
            error_ = out_->Finish();
        return error_;
    }

private:
    std::string Text(std::uint32_t index, PROPID id)
    {
        PropValue v(lib_);
        if (archive_.GetProperty(index, id, v.get()) != kOk || (*v).vt != VT_BSTR)
            return {};
        return ItemPathToUtf8((*v).bstrVal);
    }
    std::uint64_t Number(std::uint32_t index, PROPID id)
    {
        PropValue v(lib_);
        if (archive_.GetProperty(index, id, v.get()) != kOk)
            return 0;
        return (*v).vt == VT_UI8 ? (*v).uhVal : (*v).vt == VT_UI4 ? (*v).ulVal : 0;
    }
    void ReadItem(std::uint32_t index)
    {
        item_ = TarItem{};
        item_.index = index;
        PropValue path(lib_);
        if (const HRESULT hr = archive_.GetProperty(index, kpidPath, path.get()); hr != kOk)
            Fail(Msg::ArcItemUnreadable, {Ordinal(index), HResultText(hr)});
        if ((*path).vt == VT_BSTR)
            item_.path = ItemPathToUtf8((*path).bstrVal);
        PropValue dir(lib_);
        item_.isFolder = archive_.GetProperty(index, kpidIsDir, dir.get()) == kOk &&
                         (*dir).vt == VT_BOOL && (*dir).boolVal != 0;
        item_.size = Number(index, kpidSize);
        item_.posixMode = static_cast<std::uint32_t>(Number(index, kpidPosixAttrib));
        item_.symlinkTarget = Text(index, kpidSymLink);
        item_.hardlinkTarget = Text(index, kpidHardLink);
        item_.modified = Time(index, kpidMTime);
    }
    // A FILETIME property as seconds since 1970.
    std::optional<std::int64_t> Time(std::uint32_t index, PROPID id)
    {
        // FILETIME counts 100 ns from 1601; the Unix epoch is this many later.
        constexpr std::int64_t kEpochTicks = 116444736000000000;
        PropValue v(lib_);
        if (archive_.GetProperty(index, id, v.get()) != kOk || (*v).vt != VT_FILETIME)
            return std::nullopt;
        return (static_cast<std::int64_t>((*v).uhVal) - kEpochTicks) / 10000000;
    }

    const Library& lib_;
    IInArchive& archive_;
    TarVisitor& visitor_;
    TarItem item_;
    bool taking_ = false;
    std::uint32_t items_ = 0;
    ComPtr<SinkOutStream> out_;
    std::exception_ptr error_;
};

} // namespace

// A tar file read from start to end in large pieces.
struct TarFileSource::Impl {
    static constexpr std::size_t kBufferSize = 1 << 20;

    explicit Impl(const std::string& p) : file(p), path(p), buffer(std::make_unique<char[]>(kBufferSize)) {}

    std::size_t ReadFile(void* data, std::size_t size)
    {
        const std::int64_t n = file.Read(data, size);
        if (n < 0)
            Fail(Msg::FileRead, {path, SystemReason(file.ErrorCode())});
        return static_cast<std::size_t>(n);
    }

    platform::InputFile file;
    std::string path;
    std::unique_ptr<char[]> buffer;
    std::size_t at = 0, have = 0;
};

TarFileSource::TarFileSource(const std::string& path) : impl_(std::make_unique<Impl>(path))
{
    if (!impl_->file.IsOpen())
        throw TarUnreadable(SystemReason(impl_->file.ErrorCode())); // the caller names the file
}

TarFileSource::~TarFileSource() = default;

std::size_t TarFileSource::Read(void* data, std::size_t size)
{
    Impl& f = *impl_;
    if (f.at == f.have) {
        if (size >= Impl::kBufferSize)
            return f.ReadFile(data, size); // large pieces go straight through
        f.have = f.ReadFile(f.buffer.get(), Impl::kBufferSize);
        f.at = 0;
    }
    const std::size_t n = std::min(size, f.have - f.at);
    std::memcpy(data, f.buffer.get() + f.at, n);
    f.at += n;
    return n;
}

void WalkTarStream(ByteSource& source, TarVisitor& visitor)
{
    Library lib;
    void* object = nullptr;
    const HRESULT created = lib.CreateObject(FormatClassId(kTarFormat), IID_IInArchive, &object);
    auto archive = ComPtr<IInArchive>::Adopt(static_cast<IInArchive*>(object));
    if (created != kOk || !archive)
        Fail(Msg::ArcNoHandler, {"tar"});
    void* seqObject = nullptr;
    const HRESULT asked = archive->QueryInterface(IID_IArchiveOpenSeq, &seqObject);
    auto seq = ComPtr<IArchiveOpenSeq>::Adopt(static_cast<IArchiveOpenSeq*>(seqObject));
    if (asked != kOk || !seq)
        Fail(Msg::ArcNoStreamReading);

    auto stream = MakeCom<SourceInStream>(source);
    // Closing the archive and detaching the source on every way out: the
    // source's owner may go right after.
    struct Closer {
        IInArchive& archive;
        SourceInStream& stream;
        ~Closer()
        {
            archive.Close();
            stream.Detach();
        }
    } closer{*archive.get(), *stream.get()};

    const HRESULT opened = seq->OpenSeq(stream.get());
    if (std::exception_ptr e = stream->Error())
        std::rethrow_exception(e);
    if (opened == kFalse) {
        // Nothing but the end marker: a tar without items, as for GNU tar.
        if (stream->StartsWithZeroBlock())
            return;
        Fail<TarUnreadable>(Msg::ArcNotAnArchive, {"tar"});
    }
    if (opened != kOk)
        Fail<TarUnreadable>(Msg::ArcReadFailed, {HResultText(opened)});

    auto callback = MakeCom<WalkCallback>(lib, *archive.get(), visitor);
    // All items, in order: the handler reads each header as it comes.
    const HRESULT hr = archive->Extract(nullptr, 0xFFFFFFFFu, 0, callback.get());
    if (std::exception_ptr e = stream->Error())
        std::rethrow_exception(e);
    if (std::exception_ptr e = callback->Finish())
        std::rethrow_exception(e);
    if (hr != kOk)
        Fail(Msg::ArcReadFailed, {HResultText(hr)});
    // The handler reports damage between items only as flags. Its
    // "unexpected end" is set whenever the data stops before the two zero
    // blocks that end a tar (a single one counts, as for GNU tar): inside an
    // item's padding, at a header boundary, inside the next header. Items
    // after that point may be missing, so such a tar is never read as whole.
    PropValue flags(lib);
    archive->GetArchiveProperty(kpidErrorFlags, flags.get());
    const std::uint32_t bad = (*flags).vt == VT_UI4 ? (*flags).ulVal : 0;
    const bool damaged = bad & (kErrorNotAnArchive | kErrorHeaders | kErrorUnexpectedEnd);
    if (damaged && callback->Items() == 0)
        Fail<TarUnreadable>(Msg::ArcNotAnArchive, {"tar"});
    if (bad & (kErrorNotAnArchive | kErrorHeaders))
        Fail(Msg::ArcDamagedAfter, {std::to_string(callback->Items())});
    if (bad & kErrorUnexpectedEnd)
        Fail<TarCutShort>(Msg::ArcDamagedAfter, {std::to_string(callback->Items())});
}

void WalkTarFile(const std::string& path, TarVisitor& visitor)
{
    TarFileSource source(path);
    WalkTarStream(source, visitor);
}

// ---------------------------------------------------------------- reader

struct T7zInArchive::Impl {
    // Declared first so that it goes last: every object below came from it.
    Library library;
    ComPtr<IInArchive> archive; // none for an empty tar
    bool open = false;
    std::uint32_t count = 0;
    std::string path;

    void CheckOpen() const
    {
        if (!open)
            Fail(Msg::ArcNotOpen);
    }
    void CheckIndex(std::uint32_t index) const
    {
        CheckOpen();
        // Indexes outside the archive never reach the engine.
        if (index >= count)
            Fail(Msg::ArcNoSuchItem, {Ordinal(index), std::to_string(count)});
    }
};

T7zInArchive::T7zInArchive() : impl_(std::make_unique<Impl>()) {}

T7zInArchive::~T7zInArchive()
{
    CloseArchive();
}

void T7zInArchive::OpenArchive(const std::string& path)
{
    CloseArchive();
    Impl& d = *impl_;

    const Format* format = FormatForFile(path);
    // No format (or none in this build of the library) asks for a class that
    // does not exist, so the library's own failure code is what the user sees.
    const GUID clsid = format && format->id ? FormatClassId(format->id) : GUID{};
    void* object = nullptr;
    const HRESULT created = d.library.CreateObject(clsid, IID_IInArchive, &object);
    auto archive = ComPtr<IInArchive>::Adopt(static_cast<IInArchive*>(object));
    if (created != kOk || !archive) {
        if (!format)
            Fail(Msg::ArcNoFormatForName);
        Fail(Msg::ArcNoHandler, {format->name});
    }

    auto file = std::make_unique<platform::InputFile>(path);
    if (!file->IsOpen())
        throw Error(SystemReason(file->ErrorCode()));
    platform::InputFile& opened_file = *file;
    auto stream = MakeCom<FileInStream>(std::move(file));

    const HRESULT opened = archive->Open(stream.get(), nullptr, nullptr);
    if (opened == kFalse && format && format->id == kTarFormat && StartsWithZeroBlock(opened_file)) {
        // The engine refuses a tar that holds nothing but its end marker;
        // for us that is an archive without items, as for GNU tar.
        d.open = true;
        d.path = path;
        return;
    }
    if (opened == kFalse) {
        Fail(Msg::ArcNotAnArchive, {format ? format->name : "?"});
    }
    if (opened != kOk)
        Fail(Msg::ArcReadFailed, {HResultText(opened)});

    std::uint32_t count = 0;
    if (const HRESULT hr = archive->GetNumberOfItems(&count); hr != kOk) {
        archive->Close();
        Fail(Msg::ArcReadFailed, {HResultText(hr)});
    }
    d.archive = std::move(archive);
    d.open = true;
    d.count = count;
    d.path = path;
}

std::uint32_t T7zInArchive::GetItemCount() const
{
    impl_->CheckOpen();
    return impl_->count;
}

std::string T7zInArchive::GetItemPathName(std::uint32_t index) const
{
    const Impl& d = *impl_;
    d.CheckIndex(index);
    PropValue value(d.library);
    if (const HRESULT hr = d.archive->GetProperty(index, kpidPath, value.get()); hr != kOk)
        Fail(Msg::ArcItemUnreadable, {Ordinal(index), HResultText(hr)});
    if ((*value).vt != VT_BSTR)
        return {};
    return ItemPathToUtf8((*value).bstrVal);
}

bool T7zInArchive::IsItemFolder(std::uint32_t index) const
{
    const Impl& d = *impl_;
    d.CheckIndex(index);
    PropValue value(d.library);
    if (const HRESULT hr = d.archive->GetProperty(index, kpidIsDir, value.get()); hr != kOk)
        Fail(Msg::ArcItemUnreadable, {Ordinal(index), HResultText(hr)});
    return (*value).vt == VT_BOOL && (*value).boolVal != 0;
}

T7zInArchive::ItemInfo T7zInArchive::GetItemInfo(std::uint32_t index) const
{
    const Impl& d = *impl_;
    d.CheckIndex(index);
    ItemInfo info;
    const auto get = [&](PROPID id, PropValue& value) {
        if (const HRESULT hr = d.archive->GetProperty(index, id, value.get()); hr != kOk)
            Fail(Msg::ArcItemUnreadable, {Ordinal(index), HResultText(hr)});
        return *value;
    };
    {
        PropValue v(d.library);
        const PROPVARIANT& p = get(kpidSize, v);
        info.size = p.vt == VT_UI8 ? p.uhVal : p.vt == VT_UI4 ? p.ulVal : 0;
    }
    {
        PropValue v(d.library);
        const PROPVARIANT& p = get(kpidPosixAttrib, v);
        info.posixMode = p.vt == VT_UI4 ? p.ulVal : 0;
    }
    {
        PropValue v(d.library);
        const PROPVARIANT& p = get(kpidSymLink, v);
        if (p.vt == VT_BSTR)
            info.symlinkTarget = ItemPathToUtf8(p.bstrVal);
    }
    {
        PropValue v(d.library);
        const PROPVARIANT& p = get(kpidHardLink, v);
        if (p.vt == VT_BSTR)
            info.hardlinkTarget = ItemPathToUtf8(p.bstrVal);
    }
    return info;
}

void T7zInArchive::ExtractItemToStream(std::uint32_t index, ByteSink& sink)
{
    Impl& d = *impl_;
    d.CheckIndex(index);
    auto out = MakeCom<SinkOutStream>(sink);
    auto callback = MakeCom<ExtractCallback>(index, out);
    const HRESULT hr = d.archive->Extract(&index, 1, 0, callback.get());
    if (const std::exception_ptr error = out->Finish())
        std::rethrow_exception(error);
    if (hr != kOk)
        Fail(Msg::ArcItemExtractFailed, {Printable(GetItemPathName(index)), HResultText(hr)});
    if (callback->Result() != 0)
        Fail(Msg::ItemCutShort, {Printable(GetItemPathName(index))});
}

void T7zInArchive::CloseArchive()
{
    Impl& d = *impl_;
    // Close() drops the engine's hold on our stream, and with it the file.
    if (d.archive)
        d.archive->Close();
    d.archive.reset();
    d.open = false;
    d.count = 0;
    d.path.clear();
}

InArchivePtr CreateInArchiveForFile(const std::string& path)
{
    auto reader = std::make_shared<T7zInArchive>();
    reader->OpenArchive(path);
    return reader;
}

void SetSevenZipLibraryOverride(const std::string& path)
{
    std::lock_guard lock(gOverrideLock);
    gOverride = path;
}

} // namespace quarnel
