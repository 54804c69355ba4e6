/*
 * Test helpers for the settings dock. Sample configuration texts are read from
 * SAMPLE_CONFIGS_DIR/src. Dock parses a text into a Config and builds a model and a ConfigDialog
 * over it. CriticalLog swaps in a message handler that keeps only critical messages. The tests
 * call isolateSettings once, then build a Dock, optionally a CriticalLog, and call configure() on
 * the dock.
 */
#pragma once

// A settings dock over a configuration written in the test or taken from the
// sample configuration folder, and a collector of critical log lines.

#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigParser.h"
#include "acquisition/controls/dock/ConfigDialog.h"
#include "acquisition/controls/dock/ConfigDialogModel.h"
#include "acquisition/controls/inputs/ValueWidget.h"
#include "acquisition/controls/protocols/TrialManager.h"
#include "acquisition/controls/widgets/ButtonWithImage.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QToolButton>

#include <memory>
#include <vector>

namespace docktest {

inline QString sampleText(const QString &name)
{
    // A file that cannot be opened gives an empty string rather than an error.
    QFile file(QDir::cleanPath(QStringLiteral(SAMPLE_CONFIGS_DIR "/src/") + name + ".txt"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

inline QStringList sampleNames()
{
    const QDir dir(QDir::cleanPath(QStringLiteral(SAMPLE_CONFIGS_DIR "/src")));
    QStringList names;
    for (const QString &file : dir.entryList({"*.txt"}, QDir::Files, QDir::Name))
        names << file.chopped(4);
    return names;
}

// Every test starts from a clean settings store under its own name.
inline void isolateSettings(const char *application)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Corvida Tests"));
    QCoreApplication::setApplicationName(QString::fromLatin1(application));
    // The organization and application names decide which store QSettings() opens, so clear()
    // touches only this test's store.
    QSettings().clear();
}

struct Dock
{
    // Members are built in declaration order, so config exists before the model takes
    // config.get(), and the model exists before the dock; destruction runs the other way.
    explicit Dock(const QString &text)
        : config(ConfigParser::parseText(text))
        , model(std::make_unique<ConfigDialogModel>(config.get()))
        , dock(std::make_unique<ConfigDialog>(model.get()))
    {
    }

    bool parsed() const { return config->status == QLatin1String("SUCCESS"); }
    ConfigDialog *operator->() const { return dock.get(); }

    // The first control of the dock showing `text` (section titles are not controls).
    QAbstractButton *button(const QString &text) const
    {
        // The first match in findChildren order is returned; excluding QToolButton is how section
        // titles are left out.
        for (QAbstractButton *b : dock->findChildren<QAbstractButton *>())
            if (b->text() == text && !qobject_cast<QToolButton *>(b))
                return b;
        return nullptr;
    }
    ValueWidget *parameter(const QString &name) const { return dock->getTrialManager()->getWidget(name); }

    QByteArray bytes() const
    {
        // Each call takes a fresh copy of the working bytes, so byte() always reads the current
        // state; the uchar cast keeps the result within 0 to 255.
        const std::vector<unsigned char> b = config->copyWorkingBytes();
        return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
    }
    int byte(int i) const { return int(uchar(bytes().at(i))); }

    std::unique_ptr<Config> config;
    std::unique_ptr<ConfigDialogModel> model;
    std::unique_ptr<ConfigDialog> dock;   // destroyed first
};

// Collects critical messages while it lives (other messages are dropped).
class CriticalLog
{
public:
    CriticalLog()
    {
        current() = this;
        // The static slot is filled before the handler goes in, so the handler never runs without
        // a log to write to.
        previous = qInstallMessageHandler(&CriticalLog::handle);
    }
    ~CriticalLog()
    {
        // The previous handler comes back first, then the slot is cleared.
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    CriticalLog(const CriticalLog &) = delete;
    CriticalLog &operator=(const CriticalLog &) = delete;

    bool contains(const QString &part) const
    {
        for (const QString &line : lines)
            if (line.contains(part))
                return true;
        return false;
    }

    QStringList lines;

private:
    static CriticalLog *&current()
    {
        // A function-local static keeps the one live log reachable from the plain function pointer
        // Qt calls.
        static CriticalLog *log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        // Other messages are dropped, not passed on to the previous handler.
        if (type == QtCriticalMsg && current())
            current()->lines << message;
    }

    QtMessageHandler previous;
};

} // namespace docktest
