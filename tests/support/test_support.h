#pragma once
// Small helpers shared by the tests: fresh work folders, whole-file reads and
// writes, and running the sample maker.

#include <string>
#include <vector>

namespace quarnel::test {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes. `tag` becomes part of the name (it may hold
// blanks or Chinese characters).
class TempDir {
public:
    explicit TempDir(const std::string& tag = "quarnel");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path() + "/" + name
    std::string operator/(const std::string& name) const;

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

// The file names (not paths) in a folder, sorted; empty when it does not exist.
std::vector<std::string> ListFolder(const std::string& folder);

// Every file below `folder`, as paths relative to it with '/', sorted.
std::vector<std::string> ListTree(const std::string& folder);

// Runs argv[0] found on PATH with the given arguments (no shell), standard
// output and error captured together. Returns the exit code, -1 when it could
// not be started.
int Run(const std::vector<std::string>& argv, std::string* output = nullptr);

// Runs python3 with tools/samples/quarnel_samples.py importable and `code` as
// the program; extra arguments land in sys.argv[1:]. Fails the test on a
// non-zero exit.
void Python(const std::string& code, const std::vector<std::string>& args = {});

// Sets (or, with nullptr, removes) one environment variable for the life of
// the object and puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// The source tree's root.
std::string SourceRoot();

} // namespace quarnel::test
