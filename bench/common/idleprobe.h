// "Shown and idle": the first turn of the event loop after the window was
// exposed and painted. A zero timer started from the paint fires once the
// paint and everything queued with it are done.
#pragma once

#include <functional>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace brindle::bench {

class IdleProbe : public QObject {
public:
    // Called at the first idle turn after a paint.
    std::function<void()> onIdle;

    explicit IdleProbe(QWidget* window)
        : window_(window)
    {
        qApp->installEventFilter(this);
        fallback_.setSingleShot(true);
        QObject::connect(&fallback_, &QTimer::timeout, this, [this] { fire(); });
    }

    // Waits for the next paint of any widget (after a change to the window),
    // or three seconds when nothing needs painting.
    void rearm()
    {
        armed_ = true;
        anyWidget_ = true;
        fallback_.start(3000);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (armed_ && event->type() == QEvent::Paint && (anyWidget_ || watched == window_)) {
            const QWindow* handle = window_->windowHandle();
            if (handle && handle->isExposed()) {
                armed_ = false;
                QTimer::singleShot(0, this, [this] { fire(); });
            }
        }
        return false;
    }

private:
    void fire()
    {
        fallback_.stop();
        armed_ = false;
        if (onIdle)
            onIdle();
    }

    QWidget* window_;
    QTimer fallback_;
    bool armed_ = true;
    bool anyWidget_ = false;
};

} // namespace brindle::bench
