#pragma once

// A connected sample device with its settings dock, for the views that drive
// the voltage protocols: a trial manager that records what it is asked, and a
// manager fed by a scripted packet source.

#include "acquisition/controls/dock/tests/helper_configdialog.h"
#include "acquisition/controls/protocols/TrialManager.h"
#include "acquisition/device/tests/helper_BareDevice.h"
#include "common/pipeline/ProducerConsumerManager.h"
#include "common/testsupport/FakeProducer.h"

#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// The dock's protocol parameters under their names and RC roles; every
// setValue, apply and rule check goes to the log (a check or an apply with
// what the tab then shows), and an apply may take its time.
class RecordingTrialManager : public TrialManager
{
public:
    explicit RecordingTrialManager(ConfigDialog *dock) : TrialManager(dock), dock(dock)
    {
        TrialManager *real = dock->getTrialManager();
        const QVector<ValueWidget *> roles = real->getRcComponents();
        const QVector<QString> labels = real->getRcLabels();
        for (int t = 0; t < roles.size(); ++t)
            if (roles[t])
                addControl(labels[t], roles[t], GcfRcTag_t(t + 1));
        for (const QString &name : real->getNames())
            addControl(name, real->getWidget(name), GCF_RC_NONE);
    }

    QString checkProtocol() override
    {
        note("check " + shown());
        return ruleError.isEmpty() ? TrialManager::checkProtocol() : ruleError;
    }
    void setValue(QString name, double value) override
    {
        note(QString("set %1 %2").arg(name).arg(value));
        TrialManager::setValue(name, value);
    }
    void apply() override
    {
        note("apply " + shown());
        if (applyMs > 0)
            QThread::msleep(ulong(applyMs));
        TrialManager::apply();
    }

    // Every protocol parameter of the tab by name, the selector first.
    QString shown() const
    {
        QStringList parts;
        for (const QString &name : dock->getTrialManager()->getNames())
            parts << QString("%1=%2").arg(name).arg(getValue(name));
        return parts.join(' ');
    }
    QStringList log() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return lines;
    }
    void clearLog()
    {
        std::lock_guard<std::mutex> guard(mutex);
        lines.clear();
    }

    ConfigDialog *dock;
    // Returned by the rule check instead of the dock's text when set.
    QString ruleError;
    int applyMs = 0;

private:
    void note(const QString &line)
    {
        std::lock_guard<std::mutex> guard(mutex);
        lines << line;
    }

    mutable std::mutex mutex;
    QStringList lines;
};

// A current range by its maximum and unit.
inline CurrentRange_t rangeOf(float max, const QString &unit)
{
    CurrentRange_t r;
    r.max = max;
    r.unit = unit;
    return r;
}

// A sample configuration's device: dock, device, trial manager and a running
// manager whose packets `make` gives (numbered by default).
struct DockRig
{
    explicit DockRig(const QString &sample, std::function<DataPacket(qint64)> make = {})
        : dock(docktest::sampleText(sample)), producer(1u << 16)
    {
        dock->configure();
        device.setConfig(dock.config.get());
        trials = std::make_unique<RecordingTrialManager>(dock.dock.get());
        if (make)
            producer.make = std::move(make);
        manager = std::make_unique<DeviceManager>(&producer);
        manager->start();
    }
    ~DockRig() { manager.reset(); }
    void send(qint64 packets) { producer.packetsToSend += packets; }

    docktest::Dock dock;
    BareDevice device;
    FakeProducer producer;
    std::unique_ptr<RecordingTrialManager> trials;
    std::unique_ptr<DeviceManager> manager;
};
