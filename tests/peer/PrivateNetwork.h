#pragma once

#include <functional>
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

    // Moves the second end of the pair, with its address, into a namespace of its own: the far
    // side's. Within one namespace the two addresses talk through the loopback interface and a
    // link taken down changes nothing; across two, every packet crosses the pair.
    bool separateFarSide();
    // Runs `work` on the calling thread inside the far side's namespace. Threads started in it
    // stay there, and so do the sockets they open: a webrtcbin made in `work` lives on the far
    // side.
    bool onFarSide(const std::function<void()>& work);
    enum class Link { up, down };
    // Takes the far side's end of the pair down, or brings it up again.
    bool setFarSideLink(Link link);

    const std::string& error() const { return error_; }
    const std::string& firstAddress() const { return firstAddress_; }
    const std::string& secondAddress() const { return secondAddress_; }

  private:
    int originalNamespace_ = -1;
    int farNamespace_ = -1;
    std::string firstAddress_;
    std::string secondAddress_;
    std::string error_;
};

}  // namespace voicedock::peer::testing
