#pragma once
// File system helpers. Paths are UTF-8 text in the platform's own form
// ('/' on POSIX, '\\' on Windows). Each platform folder implements these.

#include <string>

namespace quarnel::platform {

// Full path of the running program file.
std::string ProgramPath();

// Folder of the running program, ending in the platform separator.
std::string ProgramFolder();

// The platform's preferred separator: '/' on POSIX, '\\' on Windows.
char PathSeparator();

// True for every character that ends a folder part: '/' on POSIX;
// '\\', '/' and ':' on Windows.
bool IsPathSeparator(char c);

// Everything up to and including the last separator; empty when there is none.
std::string FolderPart(const std::string& path);

// Everything after the last separator; the whole path when there is none.
std::string FileNamePart(const std::string& path);

// `folder` with one separator appended when it does not already end in one.
// An empty text stays empty.
std::string WithTrailingSeparator(const std::string& folder);

bool DirectoryExists(const std::string& path);

// True when something that is not a folder exists at `path`
// (a symbolic link counts by its target).
bool FileExists(const std::string& path);

// Creates one folder level; true when it was created or already is a folder.
bool MakeDirectory(const std::string& path);

// Creates every missing level; true when `path` is a folder afterwards.
bool ForceDirectories(const std::string& path);

// Removes a file (not a folder); true on success. Callers that "delete and
// ignore the outcome" just drop the result.
bool RemoveFile(const std::string& path);

// The short (8.3) form of an existing folder, or empty when the system gives
// none. POSIX has no short names: always empty there.
std::string ShortFolderName(const std::string& folder);

// `path` made absolute against the current folder (as it is when that fails).
std::string AbsolutePath(const std::string& path);

// True when both paths name the same file (by identity, so through links).
bool SameFile(const std::string& a, const std::string& b);

// The system's text for an error code (errno on POSIX, GetLastError on Windows).
std::string SystemErrorText(int code);

// The code of the last failed system call on this thread.
int LastSystemError();

} // namespace quarnel::platform
