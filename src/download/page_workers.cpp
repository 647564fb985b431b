#include "download/page_workers.h"

#include <algorithm>
#include <system_error>

namespace folivex {

PageWorkers::PageWorkers(int threads) {
  const int wanted = std::max(threads, 1);
  threads_.reserve(static_cast<std::size_t>(wanted));
  for (int i = 0; i < wanted; ++i) {
    try {
      threads_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for still do the work, more slowly.
      if (!threads_.empty()) break;
      throw;
    }
  }
}

PageWorkers::~PageWorkers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void PageWorkers::Run(std::size_t count, const std::function<void()>& work) {
  if (count == 0) return;
  std::unique_lock lock(mutex_);
  const auto task = tasks_.emplace(tasks_.end(), &work, std::min(count, threads_.size()));
  // Only as many threads as the task can use are woken.
  for (std::size_t i = 0; i < task->to_start; ++i) wake_.notify_one();
  task->ended.wait(lock, [&] { return task->to_start == 0 && task->running == 0; });
  tasks_.erase(task);
}

void PageWorkers::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto task = std::find_if(tasks_.begin(), tasks_.end(), [](const Task& t) { return t.to_start > 0; });
    if (task == tasks_.end()) {
      if (stopping_) return;
      wake_.wait(lock);
      continue;
    }
    --task->to_start;
    ++task->running;
    lock.unlock();
    (*task->work)();
    lock.lock();
    // Its queue is empty: the other runs already started finish it.
    task->to_start = 0;
    if (--task->running == 0) task->ended.notify_one();
  }
}

}  // namespace folivex
