#pragma once

#include <QColor>
#include <QString>
#include <QVariant>

// Colours and line width of the live curves, read from the settings store
// ("plot/...") at each call, with built-in defaults; a stored value that is
// no colour, or no pen size, reads as its default. The program never writes
// these keys.
class PlotPreferences
{
public:
    PlotPreferences() = default;

    // The built-in colour of channel n (cycles through 17); reads nothing.
    static QColor getChannelColor(unsigned int n);
    // Same alpha, each of red, green and blue replaced by 255 minus itself.
    static QColor getOppositeColor(QColor color);

    static QColor getPlotColor(unsigned int n);
    // Defaults to the opposite of the light colour, so a user colour also
    // moves its dark counterpart.
    static QColor getDarkModeColor(unsigned int n);
    static QColor getVcPlotColor();
    static QColor getVcDarkModeColor();
    // 0 to 99 (0: one pixel at any scale).
    static int getPenSize();

    // The start's check of a stored value: why one at a colour key ("plot/"
    // and what follows, but the pen size) cannot be loaded; empty otherwise.
    static QString storedValueDamage(const QString &key, const QVariant &value);
};
