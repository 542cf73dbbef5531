#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The event loop and the windows of start-up need Qt's application object on the test thread:
// one (offscreen, as the tests run without a display) for the whole run.
class QtEnvironment : public testing::Environment {
public:
    void SetUp() override { m_application = std::make_unique<QApplication>(m_argc, m_argv); }
    void TearDown() override { m_application.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "startup_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

[[maybe_unused]] testing::Environment* const g_qtEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
