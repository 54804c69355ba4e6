#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

// The analysis program's plot colours and line width, kept in the native
// settings store under "Plot Preferences/" and announced on every change so
// that each open trace plot recolours itself.
class Preferences : public QObject
{
    Q_OBJECT
public:
    static constexpr int ChannelSlots = 16;

    // Reads every key with its default and writes the result straight back,
    // so that after the first start every key exists in the store.
    explicit Preferences(QObject *parent = nullptr);

    // Indices past the sixteen channels give the first default colour.
    QColor getChannelColor(int index) const;
    QColor getCursorColor() const { return cursorColor; }
    QColor getVoltageColor() const { return voltageColor; }
    float getMainThickness() const { return mainThickness; }

    void setChannelColor(int index, QColor color);
    void setCursorColor(QColor color);
    void setVoltageColor(QColor color);
    void setMainThickness(float thickness);

    // Writes every default back. Announces nothing: the caller refreshes what it shows.
    void loadDefaults();

    // The start's check of a stored value: why one at a colour key ("Plot
    // Preferences/Colors/...") cannot be loaded; empty otherwise.
    static QString storedValueDamage(const QString &key, const QVariant &value);

signals:
    void onPreferencesChanged();

private:
    QVector<QColor> defaultColors;
    QVector<QColor> channelColors;
    QColor cursorColor;
    QColor voltageColor;
    float mainThickness = 1.5f;
};

// The one instance, made at its first use, so that only the program reads
// the settings store, and only once its start has checked the file (a program
// or test that merely links this library touches nothing before its main).
struct PreferencesInstance {
    Preferences *get() const;
    Preferences *operator->() const { return get(); }
    operator Preferences *() const { return get(); }
};
extern const PreferencesInstance PREFERENCES;
