#include "async/ThreadAffinity.h"

#include <cstdio>
#include <cstdlib>

namespace voicedock::async {

void ThreadAffinity::check(const char* entryPoint) const {
    if (onOwningThread()) {
        return;
    }
    // Straight to stderr and abort: the state this call would touch belongs to another thread,
    // so nothing of the program may run on from here.
    std::fprintf(stderr, "voicedock: %s called off its owning thread\n", entryPoint);
    std::fflush(stderr);
    std::abort();
}

}  // namespace voicedock::async
