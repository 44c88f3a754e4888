#pragma once
// Archives for the archive tests, written at test time by tools that are not
// ours (Python's tarfile, GNU tar), and probes of what the process holds.

#include <string>
#include <vector>

namespace quarnel::test {

struct TarEntry {
    std::string path; // with '/' between parts
    bool folder = false;
    std::string data;
};

inline TarEntry Folder(std::string path)
{
    return {std::move(path), true, {}};
}
inline TarEntry File(std::string path, std::string data = "x")
{
    return {std::move(path), false, std::move(data)};
}

// Python's tarfile; `format` names a tarfile constant such as "PAX_FORMAT".
void MakeTarWithPython(const std::string& tarPath, const std::vector<TarEntry>& entries,
                       const std::string& format = "PAX_FORMAT");

// Writes the entries under `workFolder`, then has GNU tar archive exactly
// those names in that order; `format` is a --format value ("ustar", "gnu"...).
void MakeTarWithGnuTar(const std::string& tarPath, const std::vector<TarEntry>& entries,
                       const std::string& format, const std::string& workFolder);

// Open file descriptors of this process.
int OpenFileCount();

// True when a file of that name is mapped into this process.
bool LibraryMapped(const std::string& fileName);

} // namespace quarnel::test
