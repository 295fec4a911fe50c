// Client trace costs: a traced method with the trace off against the same
// method without tracing, and a formatted trace line with the trace on
// against fprintf to a file.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/Foundation/Trace/TraceRuntime.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"

namespace {

class BenchRuntime : public VELQOR::TraceRuntime {
 public:
  mion::allocator& global_allocator() override { return mion::allocator::global_allocator(); }
  // This runtime holds no secure store, so there is nothing to lock.
  void lockSecureStore() override {}
  void unlockSecureStore() override {}
  const mion::basic_string<char>& getOsUsername() override { return m_user; }

 private:
  // A member because getOsUsername returns a reference, which has to stay valid as long as the
  // runtime.
  mion::basic_string<char> m_user{"bench", mion::allocator::global_allocator()};
};

std::string scratchFile(const char* name) {
  // mkdtemp overwrites the six X in place, so this must be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/qesa_bench_XXXXXX";
  return std::string(::mkdtemp(pattern)) + "/" + name;
}

// Kept out of line so that the call itself is measured; tracedMethod does the same work, which
// leaves tracing as the difference.
__attribute__((noinline)) int plainMethod(int value) {
  benchmark::DoNotOptimize(value);
  return value + 1;
}

__attribute__((noinline)) int tracedMethod(VELQOR::Tracer* tracer, int value) {
  VELQOR::CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Bench::tracedMethod");
  benchmark::DoNotOptimize(value);
  return VELQOR::trace_return_1(value + 1, frame);
}

void BM_MethodWithoutTrace(benchmark::State& state) {
  int v = 0;
  // Each result is the next argument, so the calls form a chain and cannot be merged.
  for (auto _ : state) v = plainMethod(v);
  benchmark::DoNotOptimize(v);
}
BENCHMARK(BM_MethodWithoutTrace);

void BM_TracedMethodTraceOff(benchmark::State& state) {
  // Declared before the tracer, which is given its address, and so destroyed after it.
  BenchRuntime runtime;
  VELQOR::Tracer tracer(&runtime, nullptr, "");
  int v = 0;
  for (auto _ : state) v = tracedMethod(&tracer, v);
  benchmark::DoNotOptimize(v);
}
BENCHMARK(BM_TracedMethodTraceOff);

void BM_FprintfLine(benchmark::State& state) {
  const std::string path = scratchFile("fprintf.txt");
  FILE* file = std::fopen(path.c_str(), "w");
  long i = 0;
  for (auto _ : state) {
    // stdio collects these lines in its buffer, whereas the traced variant flushes after every
    // line.
    std::fprintf(file, "Statement::execute rows=%ld state=%s\n", i++, "OK");
  }
  std::fclose(file);
  std::remove(path.c_str());
}
BENCHMARK(BM_FprintfLine);

void BM_TraceLineTraceOn(benchmark::State& state) {
  const std::string path = scratchFile("trace.prt");
  BenchRuntime runtime;
  {
    VELQOR::Tracer tracer(&runtime, nullptr, "");
    // The file name is set before the options switch the trace on. The enclosing block ends the
    // tracer's life before its file is removed.
    tracer.getWriter().setFileName(path.c_str());
    tracer.setTraceOptions("a");
    long i = 0;
    for (auto _ : state) {
      auto* os = tracer.getStream();
      *os << "Statement::execute rows=" << i++ << " state="
          << "OK";
      os->put('\n');
      os->flush();
    }
    tracer.setTraceOptions(static_cast<const char*>(nullptr));
  }
  std::remove(path.c_str());
  // If no archive file exists, remove merely fails, and the result is ignored.
  std::remove((path + ".archive").c_str());
}
BENCHMARK(BM_TraceLineTraceOn);

}  // namespace

BENCHMARK_MAIN();
