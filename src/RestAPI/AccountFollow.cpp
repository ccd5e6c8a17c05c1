#include "RestAPI/AccountFollow.h"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace Veko::Gateway {

std::shared_ptr<AccountFollow> AccountFollow::create(boost::asio::any_io_executor strand, Refresh refresh,
                                                     std::shared_ptr<const Veko::Base::Common::Clock> clock,
                                                     std::chrono::milliseconds interval) {
  return std::shared_ptr<AccountFollow>(
      new AccountFollow(std::move(strand), std::move(refresh), std::move(clock), interval));
}

AccountFollow::AccountFollow(boost::asio::any_io_executor strand, Refresh refresh,
                             std::shared_ptr<const Veko::Base::Common::Clock> clock, std::chrono::milliseconds interval)
    : m_strand(std::move(strand)),
      m_refresh(std::move(refresh)),
      m_clock(std::move(clock)),
      // At least a tick: with a refresh in flight, pump waits for the next
      // allowed time, which must lie ahead.
      m_interval(std::max(interval, std::chrono::milliseconds(1))),
      m_timer(m_strand) {}

void AccountFollow::onTrade() {
  boost::asio::post(m_strand, [self = shared_from_this()] {
    self->m_owed = true;
    self->pump();
  });
}

void AccountFollow::stop() {
  boost::asio::post(m_strand, [self = shared_from_this()] {
    self->m_stopped = true;
    self->m_timer.cancel();
  });
}

void AccountFollow::pump() {
  if (m_stopped || m_waiting || !m_owed) return;
  const auto now = m_clock->steadyNow();
  if (now < m_nextAllowed) {
    m_waiting = true;
    m_timer.expires_after(m_nextAllowed - now);
    m_timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      self->m_waiting = false;
      if (!ec) self->pump();
    });
    return;
  }
  m_nextAllowed = now + m_interval;
  switch (m_refresh(m_strand)) {
    case AccountRefresh::Unasked::Started:
      m_owed = false;
      break;
    case AccountRefresh::Unasked::InFlight:
      // Still owed: asked again once the interval has passed.
      pump();
      break;
    case AccountRefresh::Unasked::NotSent:
      // Not connected: the synchronisation after the next login reads the
      // accounts anyway.
      m_owed = false;
      break;
  }
}

}  // namespace Veko::Gateway
