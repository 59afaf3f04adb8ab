#pragma once

#include <string>

namespace voicedock::sim {

// The agent of live mode without canonical turns: a few rules on the recognised words, so a
// person trying the helper hears an answer that fits what they said.
class LiveAgent {
  public:
    static std::string answer(const std::string& heard);
};

}  // namespace voicedock::sim
