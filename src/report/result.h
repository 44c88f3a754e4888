#pragma once
// What every stage of a job shares, whatever its folder: a result that is
// either what the stage made or one failure a user can act on, and the narrow
// way back to the job (log lines, progress, the stop request). Stages never
// log and throw at once: they return, and the job decides what the user sees.

#include "report/messages.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quarnel {

// Why a stage did not finish. `message` is one line's facts, naming the file
// and the system's reason where there is one; the job words it in its
// request's language.
struct Failure {
    enum class Kind {
        Failed,      // went wrong while working
        Unreadable,  // the backup is missing or cannot be read
        Unsupported, // not a backup this program reads
        Stopped,     // the owner asked the job to stop
    };
    Kind kind = Kind::Failed;
    UserMessage message;

    static Failure Failed(UserMessage m) { return {Kind::Failed, std::move(m)}; }
    static Failure Unreadable(UserMessage m) { return {Kind::Unreadable, std::move(m)}; }
    static Failure Unsupported(UserMessage m) { return {Kind::Unsupported, std::move(m)}; }
    static Failure Stopped(UserMessage m = {}) { return {Kind::Stopped, std::move(m)}; }
};

// A stage's value or its failure.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Failure failure) : state_(std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

    const Failure& failure() const { return std::get<1>(state_); }

private:
    std::variant<T, Failure> state_;
};

// For stages that make nothing but can fail.
struct Done {};

// One file a stage wrote (or, when listing, would write).
struct WrittenFile {
    std::string path; // on disk
    std::uint64_t size = 0;
    bool replacedOlder = false; // a file of that name was there before
    std::string sha256;         // lower-case hex; empty when not computed
};

// The job's side, handed to each stage. Callable from the stage's own thread.
class StageReporter {
public:
    virtual ~StageReporter() = default;
    // One log line; the job words it in its request's language.
    virtual void Log(const UserMessage& line) = 0;
    // How far the current step is: `done` of `total` units (bytes of the
    // backup read, candidates tried...); total 0 when unknown. The step's
    // name is worded as a line is.
    virtual void Progress(const UserMessage& step, std::uint64_t done, std::uint64_t total) = 0;
    // True once the owner has asked the job to stop; long loops poll it and
    // return Failure::Stopped() soon after.
    virtual bool StopRequested() const = 0;
};

} // namespace quarnel
