#pragma once

#include <chrono>
#include <optional>

namespace voicedock::audio {

// Decides when a Bluetooth duplex route has settled: the input and output rates agree and the
// output rate has stayed the same for a while. Fed once per poll of one wait.
class BluetoothDuplexStability {
  public:
    using Duration = std::chrono::nanoseconds;

    static constexpr Duration kSettleTime = std::chrono::milliseconds(300);
    static constexpr Duration kWaitLimit = std::chrono::seconds(2);

    struct Result {
        enum class State { ready, waiting, stopped, timedOut };
        State state = State::waiting;
        double rate = 0;  // the settled output rate in Hz, for `ready`

        static Result ready(double rate) { return {State::ready, rate}; }
        static Result waiting() { return {State::waiting, 0}; }
        static Result stopped() { return {State::stopped, 0}; }
        static Result timedOut() { return {State::timedOut, 0}; }

        friend bool operator==(const Result&, const Result&) = default;
    };

    // `elapsed` counts from the start of the wait.
    Result observe(bool running,
                   std::optional<double> inputRate,
                   std::optional<double> outputRate,
                   Duration elapsed);

    std::optional<double> rate() const { return rate_; }
    std::optional<Duration> since() const { return since_; }

  private:
    std::optional<double> rate_;
    std::optional<Duration> since_;
};

}  // namespace voicedock::audio
