// Why a task gave no value.
#pragma once

#include <exception>
#include <utility>

namespace marlin::runtime {

struct JoinError {
    enum class Kind {
        panicked,   // the task threw; `exception` holds what it threw
        cancelled,  // the task never ran: aborted before it started, or its pool could not run it
    };

    Kind kind = Kind::cancelled;
    std::exception_ptr exception;

    static JoinError panic(std::exception_ptr e) noexcept { return {Kind::panicked, std::move(e)}; }
    static JoinError cancel() noexcept { return {Kind::cancelled, nullptr}; }

    bool is_panic() const noexcept { return kind == Kind::panicked; }
    bool is_cancelled() const noexcept { return kind == Kind::cancelled; }
};

// What JoinHandle::join throws for a task that never ran.
class TaskCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "task cancelled before it ran"; }
};

}  // namespace marlin::runtime
