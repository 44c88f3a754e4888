// The tar walk over the 7-Zip library: the library is loaded at run time,
// the tar is read through our own stream object, and each item's bytes are
// written into a ByteSink through our own output stream.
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

// The library's failure code as a reason in the user's language. The codes
// that only a fault of ours or of the library can cause keep their number,
// which is what a bug report needs.
UserMessage HResultText(HRESULT hr)
{
    switch (hr) {
    case kAbort:
        return UserMessage(Msg::ArcAborted);
    case kOutOfMemory:
        return UserMessage(Msg::ArcOutOfMemory);
    default:
        break;
    }
    const auto u = static_cast<std::uint32_t>(hr);
    if ((u & 0xFFFF0000u) == kWin32Facility)
        return UserMessage::SystemError(static_cast<int>(u & 0xFFFFu));
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", u);
    return UserMessage(Msg::ArcEngineError, {std::string(buf)});
}

template <class E = MessageError>
[[noreturn]] void Fail(Msg id, std::vector<UserMessage> args = {})
{
    throw E(UserMessage(id, std::move(args)));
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

// The tar handler's format id in the library.
constexpr std::uint8_t kTarFormat = 0xEE;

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

// Hands the engine's output to a ByteSink. A sink's exception cannot cross
// the library, so it is kept here and thrown again once Extract returns.
class SinkOutStream final : public ComObject<ISequentialOutStream> {
public:
    explicit SinkOutStream(ByteSink& sink) : sink_(&sink) {}

    HRESULT QN_STDCALL QueryInterface(const GUID& iid, void** out) override
    {
        return Answer(iid, out, {IID_IUnknown, IID_ISequentialOutStream});
    }

    HRESULT QN_STDCALL Write(const void* data, std::uint32_t size, std::uint32_t* processed) override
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
    {}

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
        item_.isFolder = archive_.GetProperty(index, kpidIsDir, dir.get()) == kOk && (*dir).vt == VT_BOOL &&
                         (*dir).boolVal != 0;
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
            Fail(Msg::FileRead, {path, UserMessage::SystemError(file.ErrorCode())});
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
        throw TarUnreadable(UserMessage::SystemError(impl_->file.ErrorCode())); // the caller names the file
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

void SetSevenZipLibraryOverride(const std::string& path)
{
    std::lock_guard lock(gOverrideLock);
    gOverride = path;
}

} // namespace quarnel
