/*
 * Runs a blocking body on a pool thread and hands its Result, or an error made from what it threw,
 * to one continuation, which is also answered when the pool refuses or abandons the job.
 */
#include "app/commands/frame.hpp"

#include <atomic>
#include <exception>

namespace orvel::commands {

namespace {

std::atomic<std::uint64_t> next_task{1};

}  // namespace

void run_blocking(BlockingPool& pool, std::function<Result()> body,
                  std::function<void(Result)> then) {
  // Shared by both ends of the job, so whichever the pool picks answers.
  auto done = std::make_shared<std::function<void(Result)>>(std::move(then));
  const std::uint64_t task = next_task.fetch_add(1);
  BlockingPool::Job job;
  job.run = [task, body = std::move(body), done] {
    Result result;
    try {
      result = body();
    } catch (const std::exception& e) {
      result = std::unexpected(
          service::UiError{"local", "task " + std::to_string(task) + " failed: " + e.what()});
    } catch (...) {
      result =
          std::unexpected(service::UiError{"local", "task " + std::to_string(task) + " failed"});
    }
    (*done)(std::move(result));
  };
  job.abandon = [done] { (*done)(std::unexpected(service::UiError{"stopped", ""})); };
  // The job is given away by now, but `done` still holds the continuation, so a refused submit is
  // answered here, before run_blocking returns.
  if (!pool.submit(std::move(job))) (*done)(std::unexpected(service::UiError{"stopped", ""}));
}

}  // namespace orvel::commands
