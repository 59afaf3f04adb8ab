#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace voicedock::peer::testing {

// Runs a program without a shell and waits for it; its exit status, or -1.
int runProgram(const std::vector<std::string>& command, std::string* output = nullptr);

// Starts a program without a shell, as the leader of a process group of its own (wrapper
// scripts and their children stay in it) that is killed when the test process dies; its pid,
// or 0.
pid_t startProgram(const std::vector<std::string>& command);
// Ends a started program's process group by the program's pid: SIGTERM, then SIGKILL after
// `graceMs`; reaps the program.
void stopProgram(pid_t pid, int graceMs = 3000);

}  // namespace voicedock::peer::testing
