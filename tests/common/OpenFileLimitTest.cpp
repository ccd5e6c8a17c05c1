/*
 * Checks that raiseOpenFileLimit lifts the soft open-file limit up to the hard limit and reports
 * the before, after and hard values. SavedLimit reads the limit when it is built and writes it
 * back when it is destroyed, also after a failed ASSERT returns early. Each case first lowers only
 * the soft limit, so the starting value is known.
 */
#include "common/OpenFileLimit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace Veko::Base::Common {
namespace {

// Puts the process's limit back after a case changed it.
class SavedLimit {
 public:
  SavedLimit() { ::getrlimit(RLIMIT_NOFILE, &m_saved); }
  ~SavedLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
  const rlimit& saved() const { return m_saved; }

 private:
  rlimit m_saved{};
};

TEST(OpenFileLimit, SoftLimitIsRaisedToTheHardLimit) {
  SavedLimit saved;
  const rlim_t hard = saved.saved().rlim_max;
  // The "far below" case sets the soft limit to 64, so the hard limit must be above 64 for that
  // case to lower anything.
  ASSERT_GT(hard, 64u) << "the case needs room below the hard limit";
  struct Case {
    const char* name;
    rlim_t soft;
  };
  const Case cases[] = {
      {"far below", 64},
      {"one below", hard - 1},
      {"already there", hard},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The hard limit is left alone because an unprivileged process cannot raise it again, and then
    // the SavedLimit destructor could not restore the saved limit.
    rlimit lowered{c.soft, hard};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(openFileLimit(), c.soft);

    const OpenFileLimitChange change = raiseOpenFileLimit();
    EXPECT_EQ(change.error, 0);
    EXPECT_EQ(change.before, c.soft);
    EXPECT_EQ(change.after, hard);
    EXPECT_EQ(change.hard, hard);
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    EXPECT_EQ(now.rlim_cur, hard);
    EXPECT_EQ(openFileLimit(), hard);
  }
}

}  // namespace
}  // namespace Veko::Base::Common
