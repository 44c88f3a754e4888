/*
 * Describes the binary contract between the walk and the library: ids, status codes, a tagged
 * property value and abstract interfaces. CreateObject yields an IInArchive, whose QueryInterface
 * gives the IArchiveOpenSeq that starts reading from an ISequentialInStream. Extract then calls
 * back into an IArchiveExtractCallback, which supplies an ISequentialOutStream for each wanted
 * item, while names, sizes and error flags come back in PROPVARIANTs. Field widths, method order
 * and calling conventions must match the library's, as the compiler cannot check one side against
 * the other.
 */
#pragma once
// Our own declarations of the 7-Zip library's COM-style interface: only the
// types, ids and methods this program calls or implements, in the library's
// vtable order. Interfaces have no virtual destructor (the library's have
// none), so their destructors are protected: nobody deletes through them.

#include "platform/library.h"

#include <cstdint>

namespace quarnel::sz {

using HRESULT = std::int32_t;
using PROPID = std::uint32_t;
using VARTYPE = std::uint16_t;
using BSTR = wchar_t*;

inline constexpr HRESULT kOk = 0;
// Not negative, so a sign test would take it for success; callers compare with kOk. From OpenSeq
// it means that the data was not recognised as the format.
inline constexpr HRESULT kFalse = 1;
inline constexpr HRESULT kNotImpl = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT kNoInterface = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT kAbort = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
// Lies inside the 0x8007xxxx range with 14 in the low word, so HResultText must match it before
// decoding that range as a system error.
inline constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT kClassNotAvailable = static_cast<HRESULT>(0x80040111u);

// Crosses the library boundary by address: 4 + 2 + 2 + 8 = 16 bytes, without padding.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

inline bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i])
            return false;
    }
    return true;
}

// Every interface id of the library: {23170F69-40C1-278A-0000-00GG00II0000}.
constexpr GUID InterfaceId(std::uint8_t group, std::uint8_t item)
{
    // InterfaceId(0x06, 0x60) gives {23170F69-40C1-278A-0000-000600600000}.
    return {0x23170F69, 0x40C1, 0x278A, {0, 0, 0, group, 0, item, 0, 0}};
}

// Format handler class ids: {23170F69-40C1-278A-1000-000110XX0000}.
constexpr GUID FormatClassId(std::uint8_t format)
{
    // For format 0xEE this is {23170F69-40C1-278A-1000-000110EE0000}.
    return {0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, format, 0, 0}};
}

// COM's own id, outside the library's numbering, so InterfaceId cannot build it.
inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IProgress = InterfaceId(0x00, 0x05);
inline constexpr GUID IID_ISequentialInStream = InterfaceId(0x03, 0x01);
inline constexpr GUID IID_ISequentialOutStream = InterfaceId(0x03, 0x02);
inline constexpr GUID IID_IInStream = InterfaceId(0x03, 0x03);
inline constexpr GUID IID_IArchiveExtractCallback = InterfaceId(0x06, 0x20);
inline constexpr GUID IID_IInArchive = InterfaceId(0x06, 0x60);
inline constexpr GUID IID_IArchiveOpenSeq = InterfaceId(0x06, 0x61);

// The tag tells which union member of PROPVARIANT is valid. VT_EMPTY being 0 lets a zeroed value
// count as empty, with no string to free.
enum : VARTYPE { VT_EMPTY = 0, VT_BSTR = 8, VT_BOOL = 11, VT_UI4 = 19, VT_UI8 = 21, VT_FILETIME = 64 };
enum : PROPID {
    kpidPath = 3,
    kpidIsDir = 6,
    kpidSize = 7,
    kpidMTime = 12,
    kpidPosixAttrib = 53,
    kpidSymLink = 54,
    kpidErrorFlags = 71, // an archive property: what went wrong while reading
    kpidHardLink = 90,
};
// Bits of kpidErrorFlags.
enum : std::uint32_t {
    // Bits can be combined: 0x22 is kErrorHeaders with kErrorUnexpectedEnd, and the walk then
    // reports damaged headers, because it tests for those before a cut-off end.
    kErrorNotAnArchive = 1u << 0,
    kErrorHeaders = 1u << 1,
    kErrorUnexpectedEnd = 1u << 5,
};
enum : std::int32_t { kExtractModeExtract = 0, kExtractModeTest = 1, kExtractModeSkip = 2 };
enum : std::uint32_t { kSeekSet = 0, kSeekCurrent = 1, kSeekEnd = 2 };

struct PROPVARIANT {
    VARTYPE vt;
    std::uint16_t wReserved1;
    std::uint16_t wReserved2;
    std::uint16_t wReserved3;
    union {
        // Test it against 0, never against 1.
        std::int16_t boolVal; // VARIANT_TRUE is -1
        std::uint32_t ulVal;
        std::uint64_t uhVal; // and a FILETIME: 100 ns ticks since 1601, low half first
        BSTR bstrVal;
    };
};
// Four 16-bit fields fill 8 bytes and the 64-bit members keep the union at 8, even where pointers
// are 4 bytes wide.
static_assert(sizeof(PROPVARIANT) == 16);

class IUnknown {
public:
    // On success the reference in *out is already counted for the caller, who must release it;
    // hence the walk adopts the pointer instead of adding a reference.
    virtual HRESULT QN_STDCALL QueryInterface(const GUID& iid, void** out) = 0;
    virtual std::uint32_t QN_STDCALL AddRef() = 0;
    virtual std::uint32_t QN_STDCALL Release() = 0;

protected:
    ~IUnknown() = default;
};

class ISequentialInStream : public IUnknown {
public:
    // Fewer bytes than asked for is no error; kOk with 0 processed marks the end of the stream.
    virtual HRESULT QN_STDCALL Read(void* data, std::uint32_t size, std::uint32_t* processed) = 0;

protected:
    ~ISequentialInStream() = default;
};

class IInStream : public ISequentialInStream {
public:
    virtual HRESULT QN_STDCALL Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t* newPosition) = 0;

protected:
    ~IInStream() = default;
};

class ISequentialOutStream : public IUnknown {
public:
    virtual HRESULT QN_STDCALL Write(const void* data, std::uint32_t size, std::uint32_t* processed) = 0;

protected:
    ~ISequentialOutStream() = default;
};

class IProgress : public IUnknown {
public:
    virtual HRESULT QN_STDCALL SetTotal(std::uint64_t total) = 0;
    virtual HRESULT QN_STDCALL SetCompleted(const std::uint64_t* completed) = 0;

protected:
    ~IProgress() = default;
};

class IArchiveExtractCallback : public IProgress {
public:
    // A null *out passes over the item's data. A stream put there carries a reference that the
    // library releases.
    virtual HRESULT QN_STDCALL GetStream(std::uint32_t index, ISequentialOutStream** out,
                                         std::int32_t askExtractMode) = 0;
    virtual HRESULT QN_STDCALL PrepareOperation(std::int32_t askExtractMode) = 0;
    // Zero means the item's data came out whole; the walk passes any other result to the visitor
    // as damage.
    virtual HRESULT QN_STDCALL SetOperationResult(std::int32_t result) = 0;

protected:
    ~IArchiveExtractCallback() = default;
};

class IArchiveOpenCallback; // we pass none

// Calls go by table position, so methods the walk never calls must stay: without GetNumberOfItems,
// GetProperty would move from slot 6 to slot 5, counting from 0.
class IInArchive : public IUnknown {
public:
    virtual HRESULT QN_STDCALL Open(IInStream* stream, const std::uint64_t* maxCheckStartPosition,
                                    IArchiveOpenCallback* callback) = 0;
    virtual HRESULT QN_STDCALL Close() = 0;
    virtual HRESULT QN_STDCALL GetNumberOfItems(std::uint32_t* count) = 0;
    virtual HRESULT QN_STDCALL GetProperty(std::uint32_t index, PROPID id, PROPVARIANT* value) = 0;
    // Null indices with a count of 0xFFFFFFFF select all items. The callback's methods run before
    // this returns.
    virtual HRESULT QN_STDCALL Extract(const std::uint32_t* indices, std::uint32_t count,
                                       std::int32_t testMode, IArchiveExtractCallback* callback) = 0;
    // With a sequential stream, damage shows up only as reading proceeds, so the error flags are
    // asked for after Extract.
    virtual HRESULT QN_STDCALL GetArchiveProperty(PROPID id, PROPVARIANT* value) = 0;
    virtual HRESULT QN_STDCALL GetNumberOfProperties(std::uint32_t* count) = 0;
    virtual HRESULT QN_STDCALL GetPropertyInfo(std::uint32_t index, BSTR* name, PROPID* id, VARTYPE* type) = 0;
    virtual HRESULT QN_STDCALL GetNumberOfArchiveProperties(std::uint32_t* count) = 0;
    virtual HRESULT QN_STDCALL GetArchivePropertyInfo(std::uint32_t index, BSTR* name, PROPID* id,
                                                      VARTYPE* type) = 0;

protected:
    ~IInArchive() = default;
};

// Opening an archive from a stream that is read once, in order, without
// seeking: the tar handler then reads the items as they come.
class IArchiveOpenSeq : public IUnknown {
public:
    // Already reads from the stream to recognise the format, so a source's exception can be
    // waiting when this returns.
    virtual HRESULT QN_STDCALL OpenSeq(ISequentialInStream* stream) = 0;

protected:
    ~IArchiveOpenSeq() = default;
};

using CreateObjectFunc = HRESULT(QN_STDCALL*)(const GUID* clsid, const GUID* iid, void** out);
using SysFreeStringFunc = void(QN_STDCALL*)(BSTR);

} // namespace quarnel::sz
