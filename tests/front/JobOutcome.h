/*
 * Captures what a task run as a job produced. recordOutcome awaits the task and stores either its
 * value (std::monostate for void) or the exception it threw, setting done last in both cases.
 * errorAs then tests the stored exception against one chosen type.
 */
#pragma once

#include "async/Job.h"
#include "async/Task.h"

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace voicedock::testing {

// What became of one task run as a job: its value, or the exception it ended with.
template <typename T>
struct JobOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;

    template <typename Error>
    std::optional<Error> errorAs() const {
        if (!error) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(error);
        } catch (const Error& caught) {
            return caught;
        } catch (...) {
            return std::nullopt;
        }
    }
};

template <typename T>
async::Task<void> recordOutcome(async::Task<T> task, JobOutcome<T>* outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value.emplace();
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

}  // namespace voicedock::testing
