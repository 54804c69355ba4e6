/*
 * Turns the settings dock's signals into mask loads on the model and decides which changes reach
 * the configuration at once and which wait. It tracks the protocol the dock shows, the protocol
 * last applied, whether the shown parameters pass the rules, and a one-shot skip flag.
 * onProtocolChanged and onTrialParametersChanged update the shown protocol and its validity.
 * onTrialParametersApply makes the shown protocol the applied one and stores its masks.
 * onUncheckConfigChange forwards numeric edits only when the shown and applied protocols match, no
 * skip is pending and the parameters are valid. It also reads and writes protocol files as text.
 */
#include "acquisition/controls/dock/ConfigDialogController.h"

#include "acquisition/config/TrialRules.h"
#include "acquisition/controls/dock/ConfigDialogModel.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <cmath>

ConfigDialogController::ConfigDialogController(ConfigDialogModel *m, ConfigDialog *dock)
    : model(m)
{
    Q_UNUSED(dock)
}

void ConfigDialogController::onConfigChange()
{
    model->loadMask();
}

void ConfigDialogController::onUncheckConfigChange(CONF_MASK)
{
    // Both start at -1, so edits pass before any protocol is shown or applied; edits to a protocol
    // that is not applied wait for its apply.
    if (shown != applied)
        return;
    // The flag set in onProtocolChanged absorbs exactly one announcement, the one from recalling
    // the applied protocol's stored values.
    if (skipNext) {
        skipNext = false;
        return;
    }
    // Refused parameters keep the previous configuration in place.
    if (valid)
        model->loadMask();
}

void ConfigDialogController::onInfoChanged(QString text, int n)
{
    model->setInfo(n, text);
}

bool ConfigDialogController::runRules(int protocol, const std::vector<double> &params)
{
    const TrialConfig *trial = model->getConfig()->getTrialConfig();
    // The rules table is indexed by protocol number, so a number outside 0..SlotCount-1 is refused
    // before indexing.
    if (!trial || protocol < 0 || protocol >= TrialConfig::SlotCount) {
        qCritical().noquote() << "Protocol outside the protocol table:" << protocol;
        return false;
    }
    // check either returns the verdict or throws TrialRuleException with its message; both callers
    // catch it.
    return trial->rules[size_t(protocol)].check(params, model->getTrialLabels());
}

void ConfigDialogController::onTrialParametersChanged(int protocol, std::vector<double> params)
{
    // Set before the check, so even a refused protocol becomes the shown one and a later apply
    // targets it.
    shown = protocol;
    try {
        valid = runRules(protocol, params);
        // An empty text clears the error label; a plain false result leaves the last message
        // showing.
        if (valid)
            emit trialError(QString());
    } catch (const TrialRuleException &e) {
        valid = false;
        emit trialError(e.message);
    }
}

bool ConfigDialogController::checkParameters(int protocol, std::vector<double> params)
{
    try {
        return runRules(protocol, params);
    } catch (const TrialRuleException &) {
        return false;
    }
}

void ConfigDialogController::onTrialParametersApply(std::vector<CONF_MASK> masks)
{
    // Whatever was shown last becomes applied, so later numeric edits of it pass the gate in
    // onUncheckConfigChange.
    applied = shown;
    model->setTrialMasks(std::move(masks));
    const TrialConfig *trial = model->getConfig()->getTrialConfig();
    // The trial's applyMask goes in as the extra record, which buildMaskList puts last so it wins
    // where it overlaps.
    if (trial)
        model->loadMask(trial->applyMask);
    else
        model->loadMask();
}

void ConfigDialogController::onFastModality(bool fast)
{
    model->getConfig()->setMode(fast ? 1 : 0);
}

void ConfigDialogController::onRangeChanged(CurrentRange_t range)
{
    model->getConfig()->setRange(range);
}

void ConfigDialogController::onProtocolChanged(double value)
{
    const int p = int(std::trunc(value));
    if (p == applied) {
        // Selecting the applied protocol recalls its stored values into the
        // controls; the announcement that causes is skipped. The flag must not
        // outlive the handling of this change, or it would swallow the user's
        // next real edit (a selector stepped with the arrows never finishes editing).
        skipNext = true;
        // The zero-delay timer runs after the current event has been handled, so the flag lives
        // only for the recall this selection causes.
        QTimer::singleShot(0, this, [this] { skipNext = false; });
    }
    shown = p;
}

void ConfigDialogController::buttonTriggered(CONF_MASK mask)
{
    model->loadMask(mask);
}

bool ConfigDialogController::saveTrial(std::vector<double> *values, QString path)
{
    QFile file(path);
    // Text mode writes line ends in the platform's form; loadTrial removes any carriage returns
    // again.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        qCritical().noquote() << "Cannot write protocol file" << path;
        return false;
    }
    QTextStream out(&file);
    for (double v : *values)
        out << v << "\n";
    out.flush();
    file.close();
    // Write errors can surface only at flush or close, so both states are checked after them.
    if (out.status() != QTextStream::Ok || file.error() != QFileDevice::NoError) {
        qCritical().noquote() << "Cannot write protocol file" << path;
        return false;
    }
    return true;
}

std::vector<double> *ConfigDialogController::loadTrial(QString path)
{
    // The vector is returned on every path, including failure, and the caller must delete it.
    auto *values = new std::vector<double>;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    QByteArray bytes = file.readAll();
    // Everything from the first NUL byte on is dropped before decoding.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    QString text = QString::fromLatin1(bytes);
    text.remove(QLatin1Char('\r'));
    // Blank lines are skipped: "1\n\n2\n" gives the values 1 and 2.
    const QStringList parts = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        bool ok = false;
        const double v = part.toDouble(&ok);
        if (!ok) {
            // A half-read protocol must never reach the tab: refuse the whole file.
            qCritical().noquote() << "Not a number in protocol file" << path + ":" << part;
            values->clear();
            return values;
        }
        values->push_back(v);
    }
    return values;
}
