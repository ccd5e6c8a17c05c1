#pragma once
// One I/O service kept alive by a work guard; start() gives it two threads.
// Components post to it or run their sockets on it as they choose.
//
// The service is shared with the threads that run it, so a thread that is
// still inside a handler when the engine goes away never runs on a destroyed
// service.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Veko::Base::Rpc {

class RpcEngine {
 public:
  static constexpr int kWorkerThreads = 2;

  RpcEngine();
  // Stops and joins when the owner has not done so.
  ~RpcEngine();
  RpcEngine(const RpcEngine&) = delete;
  RpcEngine& operator=(const RpcEngine&) = delete;

  // Starts the worker threads (once).
  void start();
  // Stops the service: the threads return once their current handler has.
  void stop();
  // Waits for the worker threads; a worker calling it does not wait for itself.
  void join();

  boost::asio::io_context& workerService() { return *m_workerService; }

 private:
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  std::shared_ptr<boost::asio::io_context> m_workerService;
  WorkGuard m_workerWork;
  std::mutex m_threadsMutex;
  std::vector<std::thread> m_threads;
};

}  // namespace Veko::Base::Rpc
