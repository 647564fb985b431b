// Threads that fetch and save the pages of every book of a run, so that
// several books at once share one set of threads instead of each starting
// and ending threads of its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace folivex {

class PageWorkers {
 public:
  // Starts `threads` threads (at least one); they wait for work.
  explicit PageWorkers(int threads);
  // Waits for the work under way to end, then ends the threads.
  ~PageWorkers();
  PageWorkers(const PageWorkers&) = delete;
  PageWorkers& operator=(const PageWorkers&) = delete;

  // Runs `work` on up to `count` of the threads at once and returns when
  // it has ended on each. `work` takes items from a queue of its own and
  // returns when that queue is empty, so once one run of it has returned,
  // no further one is started. Calls from several threads at once are
  // served in the order they came: the first call's work gets free threads
  // first, as the pages of the book begun first go first.
  void Run(std::size_t count, const std::function<void()>& work);

 private:
  struct Task {
    Task(const std::function<void()>* w, std::size_t runs) : work(w), to_start(runs) {}
    const std::function<void()>* work;
    std::size_t to_start;  // runs still to be started
    std::size_t running = 0;
    std::condition_variable ended;  // a run of it ended
  };
  void Serve();

  std::mutex mutex_;
  std::condition_variable wake_;  // a task came, or the workers end
  std::list<Task> tasks_;         // in the order Run was called
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace folivex
