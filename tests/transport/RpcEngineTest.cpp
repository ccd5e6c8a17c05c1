/*
 * Checks how RpcEngine runs and tears down its worker service. Handlers posted after start must be
 * able to run at the same time, on at least two threads. Releasing a running engine must wait for
 * the handler in progress. The last owner must be able to drop the engine from inside one of its
 * own handlers without hanging.
 */
#include "transport/RpcEngine.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace Veko::Base::Rpc {
namespace {

// Upper bound for every wait, so a faulty engine fails the test instead of hanging it.
constexpr auto kBound = std::chrono::seconds(10);

// Two tasks that each wait for the other can only finish on two threads.
TEST(RpcEngine, RunsTheWorkerServiceOnTwoThreads) {
  RpcEngine engine;
  engine.start();
  std::mutex mutex;
  std::condition_variable cv;
  int arrived = 0;
  std::promise<bool> first;
  std::promise<bool> second;
  auto meet = [&](std::promise<bool>& done) {
    std::unique_lock<std::mutex> lock(mutex);
    ++arrived;
    cv.notify_all();
    // wait_for with a predicate returns false on timeout, so on a single thread the first task
    // reports false after kBound while the second has not yet run.
    done.set_value(cv.wait_for(lock, kBound, [&] { return arrived == 2; }));
  };
  boost::asio::post(engine.workerService(), [&] { meet(first); });
  boost::asio::post(engine.workerService(), [&] { meet(second); });
  EXPECT_TRUE(first.get_future().get());
  EXPECT_TRUE(second.get_future().get());
  engine.stop();
  engine.join();
}

TEST(RpcEngine, ReleasedWhileRunningStopsAndJoinsItsThreads) {
  std::atomic<int> finished{0};
  {
    RpcEngine engine;
    engine.start();
    std::promise<void> running;
    boost::asio::post(engine.workerService(), [&] {
      running.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++finished;
    });
    // Ensures the handler is inside its sleep when the engine leaves scope.
    running.get_future().wait();
  }
  // The destructor waited for the handler that was running.
  EXPECT_EQ(finished, 1);
}

TEST(RpcEngine, ReleasedFromOneOfItsOwnHandlers) {
  auto engine = std::make_shared<RpcEngine>();
  engine->start();
  std::promise<void> released;
  // The copy of the shared_ptr in holder keeps the engine alive after the test drops its own
  // reference, so the handler's reset releases the last owner on a worker thread.
  boost::asio::post(engine->workerService(), [&released, holder = engine]() mutable {
    holder.reset();
    released.set_value();
  });
  engine.reset();
  // released is set only after holder.reset() has returned, so a ready future shows that
  // destruction from a worker thread completed.
  ASSERT_EQ(released.get_future().wait_for(kBound), std::future_status::ready);
}

}  // namespace
}  // namespace Veko::Base::Rpc
