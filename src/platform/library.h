#pragma once
// A shared library loaded at run time (7z.so, 7z.dll), its exported symbols
// looked up by name, and unloaded when the object goes.

#include <string>

// The calling convention of the COM-style methods such a library exports and
// calls back: __stdcall on 32-bit Windows, the compiler's default elsewhere.
#if defined(_WIN32) && !defined(_WIN64)
#define QN_STDCALL __stdcall
#else
#define QN_STDCALL
#endif

namespace quarnel::platform {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads `path` with every symbol bound now and none shared with other
    // libraries; false (and Error() says why) when it cannot be loaded.
    bool Load(const std::string& path);
    bool IsLoaded() const { return handle_ != nullptr; }
    // The exported symbol's address, or nullptr when there is none.
    void* Symbol(const char* name) const;
    void Unload();
    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

// A function pointer from a symbol: the one cast that both POSIX and Windows
// allow for this.
template <class F>
F SymbolAs(const SharedLibrary& lib, const char* name)
{
    return reinterpret_cast<F>(lib.Symbol(name));
}

// "name.so" on POSIX, "name.dll" on Windows.
std::string SharedLibraryFileName(const std::string& name);

// Where the system keeps the 7-Zip format library when the program's folder
// has none; empty when the system has no usual place.
std::string SystemSevenZipLibrary();

// The system's SysFreeString, for strings that a library allocates the
// Windows way without exporting its own; null where there is none.
void* SystemStringFree();

} // namespace quarnel::platform
