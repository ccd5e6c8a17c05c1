#include "transport/RpcEngine.h"

namespace Veko::Base::Rpc {

RpcEngine::RpcEngine()
    : m_workerService(std::make_shared<boost::asio::io_context>()),
      m_workerWork(boost::asio::make_work_guard(*m_workerService)) {}

RpcEngine::~RpcEngine() {
  stop();
  join();
  m_workerWork.reset();
}

void RpcEngine::start() {
  std::lock_guard<std::mutex> lock(m_threadsMutex);
  if (!m_threads.empty()) return;
  for (int i = 0; i < kWorkerThreads; ++i) {
    m_threads.emplace_back([service = m_workerService] { service->run(); });
  }
}

void RpcEngine::stop() {
  m_workerService->stop();
}

void RpcEngine::join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(m_threadsMutex);
    threads.swap(m_threads);
  }
  for (std::thread& thread : threads) {
    if (thread.get_id() == std::this_thread::get_id()) {
      // The engine is being released from one of its own handlers: that
      // thread keeps the service alive until its run() returns.
      thread.detach();
    } else if (thread.joinable()) {
      thread.join();
    }
  }
}

}  // namespace Veko::Base::Rpc
