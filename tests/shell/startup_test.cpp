// Start-up: the order of its steps, the context built on its own large-stack thread, and the exit
// code and report of each way it can fail.

#include "shell/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <limits>
#include <thread>

namespace studio::shell {
namespace {

// Filled in by the fake shell: the order of the calls, plus the thread and stack size the context
// was built with.
struct Log {
  std::vector<std::string> steps;
  std::size_t context_stack = 0;
  std::thread::id context_thread;
};

// Logs each startup call. create_context measures its own thread's stack and can throw to simulate
// a failed build, and run returns a preset result.
class FakeShell final : public WindowShell {
 public:
  FakeShell(Log& log, bool context_throws, Result<void> run_result)
      : log_(log), context_throws_(context_throws), run_result_(std::move(run_result)) {}

  void add_opener_plugin(bool intercept) override {
    log_.steps.push_back(intercept ? "opener+links" : "opener");
  }
  void set_invoke_handler(const commands::Dispatcher&) override { log_.steps.push_back("handler"); }
  void create_context() override {
    log_.steps.push_back("context");
    log_.context_thread = std::this_thread::get_id();
    pthread_attr_t attr;
    // If pthread_getattr_np fails, the recorded stack stays 0 and the stack-size check then fails.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &log_.context_stack);
      pthread_attr_destroy(&attr);
    }
    if (context_throws_) {
      throw std::runtime_error("asset table is empty");
    }
  }
  Result<void> run() override {
    log_.steps.push_back("run");
    return run_result_;
  }

 private:
  Log& log_;
  bool context_throws_;
  Result<void> run_result_;
};

struct Outcome {
  int code;
  std::string err;
};

// Builds a minimal dispatcher with one executor thread and no commands, runs startup with a
// factory for the fake shell, and captures everything written to stderr.
Outcome start(Log& log, bool context_throws, Result<void> run_result, StartupOptions options = {}) {
  commands::Executor executor(1);
  commands::CommandTable table({});
  commands::Dispatcher dispatcher(table, executor);
  ::testing::internal::CaptureStderr();
  int code =
      run_application([&] { return std::make_unique<FakeShell>(log, context_throws, run_result); },
                      dispatcher, options);
  return {code, ::testing::internal::GetCapturedStderr()};
}

TEST(Startup, BuildsTheContextOnAnEightMebibyteThreadBeforeTheShellRuns) {
  Log log;
  Outcome out = start(log, false, Result<void>{});
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.err, "");
  // With default options the opener is added with link interception, then the invoke handler is
  // set, the context is built and the shell runs.
  EXPECT_EQ(log.steps, (std::vector<std::string>{"opener+links", "handler", "context", "run"}));
  EXPECT_NE(log.context_thread, std::this_thread::get_id());
  // 8 * 1024 * 1024 = 8388608 bytes; GE allows the platform to round the stack up.
  EXPECT_GE(log.context_stack, std::size_t{8 * 1024 * 1024});
}

TEST(Startup, FailuresEndWithExit101AndOneReport) {
  {
    Log log;
    Outcome out = start(log, true, Result<void>{});
    EXPECT_EQ(out.code, 101);
    EXPECT_EQ(out.err,
              "thread 'create-app-context' failed: asset table is empty\n"
              "the generated application context failed during creation\n");
    // A throwing context stops startup before run. The report gives the thread's error, then a
    // line naming the context failure.
    EXPECT_EQ(log.steps.back(), "context") << "the shell must not run without a context";
  }
  {
    Log log;
    Outcome out = start(log, false, fail("cannot open display"));
    EXPECT_EQ(out.code, 101);
    EXPECT_EQ(out.err, "running the application failed: cannot open display\n");
  }
  {
    Log log;
    // Half of size_t's maximum is far more stack than can be allocated, so creating the context
    // thread must fail before create_context is called.
    StartupOptions impossible{.context_stack_bytes = std::numeric_limits<std::size_t>::max() / 2};
    Outcome out = start(log, false, Result<void>{}, impossible);
    EXPECT_EQ(out.code, 101);
    // The report starts with the fixed prefix and goes on with the system's reason, all on one
    // line.
    EXPECT_EQ(out.err.rfind("unable to create thread with 8MiB stack: ", 0), 0u) << out.err;
    EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1);
    // The steps before the thread is created are logged, but neither context nor run happens.
    EXPECT_EQ(log.steps, (std::vector<std::string>{"opener+links", "handler"}));
  }
}

}  // namespace
}  // namespace studio::shell
