#include "framework/windows/mouse_activity.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace pelrano {

class MouseActivity::Watch : public QObject {
public:
    explicit Watch(MouseActivity& owner) : m_owner(owner)
    {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->installEventFilter(this);
    }
    ~Watch() override
    {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeEventFilter(this);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::Enter:
        case QEvent::HoverMove:
            if (watched != nullptr && watched->isWidgetType())
                m_owner.note();
            break;
        default:
            break;
        }
        return false;
    }

private:
    MouseActivity& m_owner;
};

MouseActivity::MouseActivity(std::function<std::int64_t()> clock)
    : m_clock(std::move(clock)), m_watch(std::make_unique<Watch>(*this))
{
}

MouseActivity::~MouseActivity() = default;

void MouseActivity::note()
{
    m_seen = true;
    m_last = m_clock ? m_clock() : 0;
}

} // namespace pelrano
