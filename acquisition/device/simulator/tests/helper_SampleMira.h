#pragma once

// The sample folder's Mira as the program meets it, on a manual clock:
// detected on the simulated bus from the folder's own description (with the
// keys a test gives in place of its own), its configuration scrambled into a
// folder of the test's own, which becomes the current folder, and its
// settings dock wired to it as the main window wires it.

#include "acquisition/config/ConfigFile.h"
#include "acquisition/controls/dock/ConfigDialog.h"
#include "acquisition/controls/dock/ConfigDialogModel.h"
#include "acquisition/controls/protocols/TrialManager.h"
#include "acquisition/device/Device.h"
#include "acquisition/device/DeviceDetector.h"
#include "acquisition/device/simulator/SimulatedUsbBus.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

class SampleMira
{
public:
    ~SampleMira()
    {
        dock.reset();
        model.reset();
        device.reset();
        link.reset();
        if (!savedCwd.isEmpty())
            QDir::setCurrent(savedCwd);
    }

    // The line with the extra keys in place of its own: a line gives a key once.
    static QString withKeys(const QString &line, const QString &extraKeys)
    {
        QStringList words = line.split(' ', Qt::SkipEmptyParts);
        const QStringList extra = extraKeys.split(' ', Qt::SkipEmptyParts);
        for (const QString &e : extra)
            for (int i = words.size() - 1; i > 0; --i)
                if (words[i].section('=', 0, 0).compare(e.section('=', 0, 0), Qt::CaseInsensitive) == 0)
                    words.removeAt(i);
        return (words + extra).join(' ');
    }

    // False, with the reason, when the Mira could not be made.
    bool start(const QString &extraKeys, QString *why)
    {
        const QString folder = QDir::cleanPath(QStringLiteral(SAMPLE_CONFIGS_DIR));
        savedCwd = QDir::currentPath();
        qunsetenv("CORVIDA_INSTALL");
        const QString cfg = dir.path() + "/configs/";
        if (!QDir(dir.path()).mkdir("configs"))
            return fail(why, "no configuration folder");
        for (const QString &f : {QString("configs.csv"), QString("CMira0042.csv")})
            if (!QFile::copy(folder + "/" + f, cfg + f))
                return fail(why, "cannot copy " + f);
        QFile scrambled(cfg + "mira_1ch.ccf2");
        if (!scrambled.open(QIODevice::WriteOnly))
            return fail(why, "cannot write the configuration");
        scrambled.write(utils::encrypt(read(folder + "/src/mira_1ch.txt")));
        scrambled.close();
        QDir::setCurrent(dir.path());

        QString line;
        for (const QString &l : read(folder + "/" + SimulatedUsbBus::SampleDescription).split('\n'))
            if (l.startsWith("CMira0042 "))
                line = l;
        if (line.isEmpty())
            return fail(why, "no CMira0042 in the sample description");
        description = line;
        bus = std::make_unique<SimulatedUsbBus>(&clock);
        if (!bus->loadDescriptionText(withKeys(line, extraKeys), why))
            return false;
        link = std::make_unique<ScopedUsbLink>(bus.get());

        DeviceDetector detector(QThread::currentThread());
        QObject::connect(&detector, &DeviceDetector::deviceDetected, [this](Device *d) { device.reset(d); });
        detector.detectDevices();
        detector.detectDevices();
        if (!device)
            return fail(why, "the Mira was not detected");

        Config *config = device->getConfig();
        QObject::connect(config, &Config::configChanged, [this] { device->onConfigChanged(); });
        QObject::connect(config, &Config::onRangeChanged, [this](CurrentRange_t) { device->onRangeChanged(); });
        QObject::connect(config, &Config::onModeChanged, [this](SRModality_t) { device->onModeChanged(); });
        model = std::make_unique<ConfigDialogModel>(config);
        dock = std::make_unique<ConfigDialog>(model.get());
        dock->configure();
        return true;
    }

    // Shows protocol `protocol` with these parameter values and applies it;
    // the rule the values break, or empty.
    QString applyProtocol(int protocol, const QMap<QString, double> &values)
    {
        TrialManager *trials = dock->getTrialManager();
        trials->setValue("protocol", protocol);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            trials->setValue(it.key(), it.value());
        trials->apply();
        return dock->checkProtocol();
    }

    std::shared_ptr<SimulatedAmplifier> amplifier() const { return bus->amplifier("CMira0042"); }

    QTemporaryDir dir;
    QString savedCwd;
    // The folder's line for the Mira, without the added keys.
    QString description;
    ManualClock clock;
    std::unique_ptr<SimulatedUsbBus> bus;
    std::unique_ptr<ScopedUsbLink> link;
    std::unique_ptr<Device> device;
    std::unique_ptr<ConfigDialogModel> model;
    std::unique_ptr<ConfigDialog> dock;

private:
    static QString read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    static bool fail(QString *why, const QString &text)
    {
        if (why)
            *why = text;
        return false;
    }
};
