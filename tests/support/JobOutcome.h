#pragma once

#include "async/CancelledError.h"
#include "async/Job.h"
#include "async/Task.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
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

    bool succeeded() const { return done && value.has_value(); }
    // Ended by async::CancelledError.
    bool cancelled() const { return errorAs<async::CancelledError>().has_value(); }
    // What the exception it ended with says; empty when there is none or it says nothing.
    std::string errorMessage() const {
        if (!error) {
            return {};
        }
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            return failure.what();
        } catch (...) {
            return {};
        }
    }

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

// Runs `task` and records how it ended in `outcome`, which must outlive the job.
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

// The same for jobs that may outlive the test's own reference to the outcome.
template <typename T>
async::Task<void> recordSharedOutcome(async::Task<T> task, std::shared_ptr<JobOutcome<T>> outcome) {
    co_await recordOutcome(std::move(task), outcome.get());
}

}  // namespace voicedock::testing
