#pragma once

#include "common/testsupport/Consumers.h"

#include "helper_StreamDevice.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <memory>

// A view of type V on its own streaming device and packet manager; the view
// goes first at the end.
template <class V>
struct ViewRig
{
    explicit ViewRig(int channels = 1) : device(channels), manager(&device)
    {
        manager.start();
        view = std::make_unique<V>(&manager, &device);
    }
    ~ViewRig()
    {
        view.reset();
        manager.stop();
    }

    template <class T>
    T *child(const char *name) const
    {
        return view->template findChild<T *>(name);
    }
    QPushButton *button(const QString &toolTip) const
    {
        for (QPushButton *b : view->template findChildren<QPushButton *>())
            if (b->toolTip() == toolTip)
                return b;
        return nullptr;
    }
    void start() { button("Start analysis")->click(); }
    void stop() { button("Stop analysis")->click(); }

    // The analysis the view holds and its refresh timer (protected members,
    // reached through member pointers named by a subclass).
    struct Peek : V
    {
        using V::analysis;
        using V::viewTimer;
    };
    auto *held() const { return view.get()->*(&Peek::analysis); }
    QTimer &timer() const { return view.get()->*(&Peek::viewTimer); }

    StreamDevice device;
    DeviceManager manager;
    std::unique_ptr<V> view;
};

// Saves the widget's picture as <artifacts>/<name>. The plots place their
// corner texts while they paint, so the second picture is the one kept.
inline bool saveScreenshot(QWidget *widget, const QString &name)
{
    const QString path = QStringLiteral(TEST_ARTIFACTS_DIR "/") + name;
    QFile::remove(path);
    widget->grab();
    return QDir().mkpath(QStringLiteral(TEST_ARTIFACTS_DIR)) && widget->grab().save(path);
}
