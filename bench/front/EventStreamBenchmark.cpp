#include "front/ServerEventFilter.h"
#include "front/StreamLineSplitter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace voicedock {
namespace {

// A typical stream: transcript events of this session with growing sequence numbers, each
// followed by a blank line, with a keep-alive comment now and then.
std::string makeStream(int events) {
    std::string stream;
    for (int i = 1; i <= events; ++i) {
        stream += "event: transcript\r\ndata: {\"type\":\"transcript.agent.delta\",\"sequence\":" +
                  std::to_string(i) +
                  ",\"voice_session_id\":\"S_123\",\"payload\":{\"text\":\"a few words of the "
                  "agent's answer\",\"final\":false}}\r\n\r\n";
        if (i % 10 == 0) {
            stream += ": keep-alive\r\n";
        }
    }
    return stream;
}

// Splits and filters a whole stream fed in chunks of the given size (the first argument).
void BM_EventStreamLines(benchmark::State& state) {
    const std::string stream = makeStream(1000);
    const auto chunkSize = static_cast<std::size_t>(state.range(0));
    const ServerEventFilter filter("S_123");
    for (auto _ : state) {
        StreamLineSplitter splitter;
        std::int64_t sequence = 0;
        std::size_t delivered = 0;
        for (std::size_t at = 0; at < stream.size(); at += chunkSize) {
            const std::string_view chunk =
                std::string_view(stream).substr(at, std::min(chunkSize, stream.size() - at));
            for (const std::string& line : splitter.push(chunk)) {
                delivered += filter.accept(line, sequence) ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(delivered);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1000));
}
BENCHMARK(BM_EventStreamLines)->Arg(1)->Arg(64)->Arg(4096);

}  // namespace
}  // namespace voicedock
