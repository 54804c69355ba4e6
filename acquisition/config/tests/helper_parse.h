#pragma once

#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigFile.h"
#include "acquisition/config/ConfigParser.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

// Parses a plain configuration text.
inline std::unique_ptr<Config> parsePlain(const QString &text)
{
    return std::unique_ptr<Config>(ConfigParser::parseText(text));
}

// Scrambles the text into a file, as stored configurations are, and parses that file.
inline std::unique_ptr<Config> parseScrambled(const QString &text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config.ccf2");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write(utils::encrypt(text));
    file.close();
    ConfigParser parser(path);
    return std::unique_ptr<Config>(parser.parse());
}

inline QString readFixture(const QString &name)
{
    QFile file(QStringLiteral(TEST_DATA_DIR) + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll());
}
