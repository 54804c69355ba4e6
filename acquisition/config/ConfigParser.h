#pragma once

#include "acquisition/config/Config.h"

#include <QString>
#include <QList>
#include <QStringList>

#include <memory>

class GroupConfig;
class GuiConfig;

// Turns one configuration file into a Config. One parser per parse:
//   ConfigParser parser(path);
//   Config *config = parser.parse();   // never null, owned by the caller
//   if (config->status != "SUCCESS") ...
// A parse touches only its own parser and Config, so parses may run on
// several threads at once.
class ConfigParser
{
public:
    explicit ConfigParser(QString path);
    ~ConfigParser();
    ConfigParser(const ConfigParser &) = delete;
    ConfigParser &operator=(const ConfigParser &) = delete;

    // Runs the whole parse; status "SUCCESS" or the first error.
    Config *parse();
    // Parses a plain (not scrambled) text, as the configuration tool and tests do.
    static Config *parseText(const QString &text);

    // Limits on sizes that the file supplies.
    static constexpr int MaxConfBytes = 65536;
    static constexpr int MaxOffsetBits = 64;

    // After parse(), for the configuration tool's check:
    // lines no block or keyword took (skipped without a message), as the
    // parser counts lines (non-empty file lines, from 1), with their keyword;
    struct SkippedLine {
        int line;
        QString keyword;
    };
    QList<SkippedLine> skippedLines() const { return skipped; }
    // the counted line where the parse stopped (its last line when it ran to the end);
    int stoppedAtLine() const { return lineNumber; }
    // whether it had taken every line (an error there met the end of the file);
    bool stoppedAtEnd() const { return currentLine == QLatin1String("END") && lines.isEmpty(); }
    // every keyword of the language, in lower case.
    static const QStringList &keywords();

private:
    void loadFile();
    void getNextLine();
    void parseLines();
    void parseProtocol();
    void parseIoffset();
    void parseApplyTrial(const QStringList &tokens);
    void parseTrialRule(const QStringList &tokens);

    // GUI blocks and their groups.
    void parseGui();
    void parseParam(GroupConfig *group);
    bool parseCommonGroupKeyword(GroupConfig *group, const QString &keyword, const QStringList &tokens);
    bool parseKindGroupKeyword(GroupConfig *group, const QString &keyword, const QStringList &tokens);
    void parseGroupConfMask(GroupConfig *group, const QStringList &tokens);
    bool findAndSetRcEstTag(GroupConfig *group, QString keyword);
    bool isConstantControl(GroupConfig *group, QString keyword, QStringList tokens);
    bool isDelegate(GroupConfig *group, QString keyword, QStringList tokens);
    bool isVcCapControl(GroupConfig *group, QString keyword, QStringList tokens);
    bool isOversampling(GroupConfig *group, QString keyword, QStringList tokens);
    bool isCompensation(GroupConfig *group, QString keyword, QStringList tokens);
    bool isCompensationReset(GroupConfig *group, QString keyword, QStringList tokens);
    bool isReset(GroupConfig *group, QString keyword, QStringList tokens);
    bool isHalvernCustomProtocolParamTag(GroupConfig *group, QString keyword, QStringList tokens);
    bool isHalvernCustomProtocolF20ParamTag(GroupConfig *group, QString keyword, QStringList tokens);
    bool isHalvernCustomProtocolReduxParamTag(GroupConfig *group, QString keyword, QStringList tokens);
    bool isInsertionPulse(GroupConfig *group, QString keyword, QStringList tokens);
    GuiConfig *treeFor(const QString &blockKeyword) const;

    // Errors (all through throwStdError, which appends " on line: " and the line number).
    void checkArgumentsNumber(QString keyword, int tokenCount, int expected);
    void checkArgumentsNumber(QString keyword, int tokenCount, int min, int max);
    void checkArgumentsAtLeast(const QString &keyword, int tokenCount, int min);
    // Index must lie in [low, high]; else "Expected 1st argument in interval [low, high] ...".
    void checkInterval(const QString &keyword, long long value, long long low, long long high, const QString &written);
    void checkComponent(GroupConfig *group, const QString &keyword, long long component);
    [[noreturn]] void throwStdError(QString message);
    [[noreturn]] void throwStdError(QString message, int line);
    // A recording runs at a rate of the fs lines times the oversampling
    // factor in force, whichever the user chooses: every such product must be
    // a rate both programs accept, or the factor is refused on its own line.
    struct NumberRead {
        double value;
        QString written;
        int line;
    };
    void checkOversampledRate(const NumberRead &factor, const NumberRead &rate);
    // The rate in force before any fs choice (StartingRateHz) counts too,
    // with fs lines or without.
    void checkOversampledStartingRate(const NumberRead &factor);
    // Conversion with the conversion message carried through throwStdError.
    double doubleWithLine(const QString &text);
    int intWithLine(const QString &text);

    QStringList lines;
    QString currentLine;
    QString keyword;
    int lineNumber = 0;
    QString path;
    std::unique_ptr<ParsedConfig> config;
    bool fromText = false;
    QList<SkippedLine> skipped;
    QList<NumberRead> ratesRead;
    QList<NumberRead> factorsRead;
};
