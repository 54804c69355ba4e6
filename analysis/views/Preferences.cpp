#include "analysis/views/Preferences.h"

#include "common/widgets/SettingsGuard.h"
#include "common/widgets/StoredSetting.h"

#include <QSettings>

#include <charconv>

namespace {

// The store is named here rather than taken from the application's
// identity, so that it is the program's whoever reads it first.
const char *const Organisation = "Corvida S.R.L.";
const char *const Application = "Corvida Data Analyzer";

const QString ChannelKey = QStringLiteral("Plot Preferences/Colors/Current/Channel%1");
const QString CursorKey = QStringLiteral("Plot Preferences/Colors/Cursors");
const QString VoltageKey = QStringLiteral("Plot Preferences/Colors/Voltage");
const QString ThicknessKey = QStringLiteral("Plot Preferences/Thickness/MainSweep");

constexpr float DefaultThickness = 1.5f;
// What the preferences dialog offers.
constexpr double LeastThickness = 0.1, MostThickness = 99.99;

QString channelKey(int index)
{
    return ChannelKey.arg(index, 2, 10, QLatin1Char('0'));
}

// The colour stored at `key`: a colour, a solid brush's colour, or text that
// names a colour. With nothing there, or a value that gives no colour, it is
// `fallback`, and an unusable value is logged once. The constructor writes
// the result back, so that the next start finds a colour.
QColor readColor(QSettings &store, const QString &key, const QColor &fallback)
{
    return storedsetting::colour(store, key, fallback);
}

// The thickness as a plain number ("1.5"), the shortest that reads back as
// the same float, so that the store stays readable and editable by hand.
void storeThickness(QSettings &store, float thickness)
{
    char text[32];
    const char *end = std::to_chars(text, text + sizeof text, thickness).ptr;
    store.setValue(ThicknessKey, QString::fromLatin1(text, int(end - text)));
}

// One setter's write, on disk at once.
void writeNow(const QString &key, const QVariant &value)
{
    QSettings store(Organisation, Application);
    store.setValue(key, value);
    store.sync();
}

} // namespace

const PreferencesInstance PREFERENCES;

Preferences *PreferencesInstance::get() const
{
    static Preferences *const instance = new Preferences(nullptr);
    return instance;
}

Preferences::Preferences(QObject *parent) : QObject(parent)
{
    defaultColors = {QColor(0, 0, 255),   QColor(255, 0, 0),     QColor(0, 255, 0),   QColor(204, 102, 0),
                     QColor(160, 160, 164), QColor(0, 255, 255), QColor(255, 0, 255), QColor(255, 255, 0),
                     QColor(0, 0, 128),   QColor(128, 0, 0),     QColor(0, 128, 0),   QColor(128, 0, 128),
                     QColor(0, 128, 128), QColor(128, 128, 0),   QColor(128, 128, 128), QColor(0, 204, 102)};

    QSettings store(Organisation, Application);
    for (int i = 0; i < ChannelSlots; ++i) {
        channelColors.append(readColor(store, channelKey(i), defaultColors[i]));
        store.setValue(channelKey(i), channelColors[i]);
    }
    cursorColor = readColor(store, CursorKey, QColor("black"));
    store.setValue(CursorKey, cursorColor);
    voltageColor = readColor(store, VoltageKey, channelColors[0]);
    store.setValue(VoltageKey, voltageColor);
    // A thickness that is no number, or none the dialog offers, is the
    // default, and stored as such. The earlier binary form of a float reads
    // too, and is stored plain from now on.
    mainThickness = float(storedsetting::number(store, ThicknessKey, DefaultThickness, LeastThickness, MostThickness));
    storeThickness(store, mainThickness);
    store.sync();
}

QColor Preferences::getChannelColor(int index) const
{
    if (index >= 0 && index < ChannelSlots)
        return channelColors[index];
    return defaultColors[0];
}

void Preferences::setChannelColor(int index, QColor color)
{
    if (index >= 0 && index < ChannelSlots) {
        channelColors[index] = color;
        writeNow(channelKey(index), color);
    }
    emit onPreferencesChanged();
}

void Preferences::setCursorColor(QColor color)
{
    cursorColor = color;
    writeNow(CursorKey, color);
    emit onPreferencesChanged();
}

void Preferences::setVoltageColor(QColor color)
{
    voltageColor = color;
    writeNow(VoltageKey, color);
    emit onPreferencesChanged();
}

void Preferences::setMainThickness(float thickness)
{
    mainThickness = thickness;
    QSettings store(Organisation, Application);
    storeThickness(store, thickness);
    emit onPreferencesChanged();
}

void Preferences::loadDefaults()
{
    QSettings store(Organisation, Application);
    for (int i = 0; i < ChannelSlots; ++i) {
        channelColors[i] = defaultColors[i];
        store.setValue(channelKey(i), channelColors[i]);
    }
    cursorColor = QColor("black");
    store.setValue(CursorKey, cursorColor);
    voltageColor = channelColors[0];
    store.setValue(VoltageKey, voltageColor);
    mainThickness = DefaultThickness;
    storeThickness(store, mainThickness);
    store.sync();
}

QString Preferences::storedValueDamage(const QString &key, const QVariant &value)
{
    if (!key.startsWith(QLatin1String("Plot Preferences/Colors/")))
        return QString();
    return settingsguard::colourValueDamage(value);
}
