#include <gtest/gtest.h>

#include <memory>

#include "framework/loop/qt_application.h"
#include "tests/support/qt_pool_under_tsan.h"

namespace {

// The framework's Qt application (with the notify that keeps failures), made before the
// first test and kept for the whole run; CTest selects the offscreen platform.
class QtEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        if (QCoreApplication::instance() == nullptr)
            m_application = std::make_unique<pelrano::QtApplication>(m_argc, m_argv);
        pelrano::test::ignoreQtPoolThreads();
    }
    void TearDown() override
    {
        pelrano::test::checkQtPoolThreadsAgain();
        m_application.reset();
    }

private:
    int m_argc = 1;
    char m_name[16] = "framework_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<pelrano::QtApplication> m_application;
};

[[maybe_unused]] testing::Environment* const g_qtEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
