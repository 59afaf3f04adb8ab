#pragma once

#include <sys/types.h>

#include <vector>

namespace voicedock::testing {

// What /proc/<pid>/stat says of one process, the fields the tests and benchmarks read.
struct ProcessStat {
    pid_t pid = 0;
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    // User plus system time.
    double cpuSeconds = 0;
    bool operator==(const ProcessStat&) const = default;
};

// Every process listed now; one that ends while the table is read is left out.
std::vector<ProcessStat> runningProcesses();

}  // namespace voicedock::testing
