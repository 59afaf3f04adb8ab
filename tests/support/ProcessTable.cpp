#include "support/ProcessTable.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace voicedock::testing {

std::vector<ProcessStat> runningProcesses() {
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::vector<ProcessStat> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The name in parentheses may hold spaces and parentheses itself.
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 > line.size()) {
            continue;
        }
        std::istringstream fields(line.substr(close + 2));
        ProcessStat process{.pid = static_cast<pid_t>(std::stol(name))};
        // After the name: state, parent, group, then (fields 14 and 15 of the line) user and
        // system time in clock ticks.
        std::string skipped;
        double user = 0;
        double system = 0;
        fields >> process.state >> process.parent >> process.group;
        for (int field = 6; field < 14 && fields; ++field) {
            fields >> skipped;
        }
        if (!(fields >> user >> system)) {
            continue;
        }
        process.cpuSeconds = (user + system) / ticks;
        processes.push_back(process);
    }
    return processes;
}

}  // namespace voicedock::testing
