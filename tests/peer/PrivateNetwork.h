#pragma once

#include <string>

namespace voicedock::peer::testing {

// Moves the calling thread (and every thread and process it starts afterwards) into a fresh
// network namespace of its own, with a veth pair whose two ends carry private 10.x addresses
// and the loopback interface up. Nothing in it reaches the machine's own interfaces. The
// namespace goes away with the last thread in it; `leave` removes the veth pair and returns
// the thread to its original namespace. Needs root. Call before GStreamer starts threads.
class PrivateNetwork {
  public:
    PrivateNetwork() = default;
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;
    ~PrivateNetwork();

    bool enter();
    void leave();

    const std::string& error() const { return error_; }
    const std::string& firstAddress() const { return firstAddress_; }
    const std::string& secondAddress() const { return secondAddress_; }

  private:
    int originalNamespace_ = -1;
    std::string firstAddress_;
    std::string secondAddress_;
    std::string error_;
};

}  // namespace voicedock::peer::testing
