#include "platform/library.h"

#include <dlfcn.h>

#include <utility>

namespace quarnel::platform {

SharedLibrary::~SharedLibrary()
{
    Unload();
}

bool SharedLibrary::Load(const std::string& path)
{
    Unload();
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        error_ = why ? why : "cannot load " + path;
        return false;
    }
    error_.clear();
    return true;
}

void* SharedLibrary::Symbol(const char* name) const
{
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

void SharedLibrary::Unload()
{
    if (handle_)
        ::dlclose(std::exchange(handle_, nullptr));
}

std::string SharedLibraryFileName(const std::string& name)
{
    return name + ".so";
}

std::string SystemSevenZipLibrary()
{
    return "/usr/lib/p7zip/7z.so";
}

void* SystemStringFree()
{
    return nullptr;
}

} // namespace quarnel::platform
