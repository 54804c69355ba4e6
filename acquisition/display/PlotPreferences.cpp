#include "acquisition/display/PlotPreferences.h"

#include "common/widgets/SettingsGuard.h"
#include "common/widgets/StoredSetting.h"

#include <QSettings>

namespace {

// A stored colour, a solid brush's colour or text naming a colour; anything
// else (no colour, a brush of another style, an invalid colour) is the
// entry's default, and said.
QColor readColor(const QString &key, const QColor &fallback)
{
    return storedsetting::colour(QSettings(), key, fallback);
}

// The pen widths a plot can sensibly draw.
constexpr int LeastPenSize = 0, MostPenSize = 99;

} // namespace

QColor PlotPreferences::getChannelColor(unsigned int n)
{
    static const QRgb colors[] = {0x0000ff, 0xff0000, 0x00c000, 0xcc6600, 0x808080, 0x00c0c0,
                                  0xff00ff, 0xc0c000, 0x000080, 0x800000, 0x008000, 0x800080,
                                  0x008080, 0x808000, 0x404040, 0x00cc66, 0x000000};
    return QColor(colors[n % 17]);
}

QColor PlotPreferences::getOppositeColor(QColor color)
{
    return QColor(255 - color.red(), 255 - color.green(), 255 - color.blue(), color.alpha());
}

QColor PlotPreferences::getPlotColor(unsigned int n)
{
    return readColor("plot/" + QString::number(n), getChannelColor(n));
}

QColor PlotPreferences::getDarkModeColor(unsigned int n)
{
    return readColor("plot/darkmode/" + QString::number(n), getOppositeColor(getPlotColor(n)));
}

QColor PlotPreferences::getVcPlotColor()
{
    return readColor("plot/vc", QColor(Qt::black));
}

QColor PlotPreferences::getVcDarkModeColor()
{
    return readColor("plot/darkmode/vc", getOppositeColor(getVcPlotColor()));
}

int PlotPreferences::getPenSize()
{
    return storedsetting::integer(QSettings(), "plot/pensize", 1, LeastPenSize, MostPenSize);
}

QString PlotPreferences::storedValueDamage(const QString &key, const QVariant &value)
{
    if (!key.startsWith(QLatin1String("plot/")) || key == QLatin1String("plot/pensize"))
        return QString();
    return settingsguard::colourValueDamage(value);
}
