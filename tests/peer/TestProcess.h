#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace voicedock::peer::testing {

// Runs a program without a shell and waits for it; its exit status, or -1.
int runProgram(const std::vector<std::string>& command, std::string* output = nullptr);

// Starts a program without a shell; its pid, or 0.
pid_t startProgram(const std::vector<std::string>& command);
// Ends a started program by its pid: SIGTERM, then SIGKILL after `graceMs`; reaps it.
void stopProgram(pid_t pid, int graceMs = 3000);

}  // namespace voicedock::peer::testing
