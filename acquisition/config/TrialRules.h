#pragma once

#include "acquisition/config/GuiConfig.h"

#include <QByteArray>
#include <QException>
#include <QString>
#include <QVector>

#include <array>
#include <memory>
#include <vector>

// A voltage-protocol rule that the parameter values do not satisfy; the message
// is the rule with parameter names in place of the p numbers.
class TrialRuleException : public QException
{
public:
    explicit TrialRuleException(QString message);
    ~TrialRuleException() override;

    void raise() const override { throw *this; }
    TrialRuleException *clone() const override { return new TrialRuleException(*this); }
    const char *what() const noexcept override;

    QString message;

private:
    QByteArray utf8;
};

// One comparison of two arithmetic expressions over parameters p0, p1, ...
// ("p0+p1<100") or one membership test ("p4in{1,2,5}").
// Not reentrant: a check writes the evaluation state.
class Rule
{
public:
    explicit Rule(QString text);

    bool isValid() const { return valid; }
    // values[i] is parameter i. A rule naming a parameter without a value does not hold.
    bool check(std::vector<double> values);
    // "left op right" as written, with parameter names in place of pN.
    QString labelizeFunction(QVector<QString> names) const;
    static QString labelize(QString text, QVector<QString> names);

    // Validity checks; checkFunction and checkParenthesis rewrite the text in place.
    static bool checkFunction(QString *text);
    static bool checkParenthesis(QString *text);
    static bool checkDots(QString *text);
    static bool checkOperations(QString *text);
    static bool checkParameters(QString *text);

    // Evaluation over `input` from `pos`.
    QChar peekChar() const;
    QChar getChar();
    double getNumber();
    double getParameter();
    double getFactor();
    double evaluateTerm();
    double evaluateExpr();

    bool valid = false;
    std::vector<double> values;
    QString left;
    QString leftText;
    QString right;
    QString rightText;
    QString op;
    QString input;
    int pos = 0;

private:
    bool missingParameter = false;
    int depth = 0;
};

// The rules of one protocol slot, in file order; owns them.
class TrialRules
{
public:
    void append(std::unique_ptr<Rule> rule) { rules.push_back(std::move(rule)); }
    int count() const { return static_cast<int>(rules.size()); }
    Rule *at(int i) const { return rules.at(static_cast<size_t>(i)).get(); }

    // True when every rule holds; throws TrialRuleException at the first that does not.
    bool check(std::vector<double> values, QVector<QString> names) const;

    std::vector<std::unique_ptr<Rule>> rules;
};

// The voltage-protocol tab's tree plus 128 protocol slots.
class TrialConfig : public GuiConfig
{
public:
    static constexpr int SlotCount = 128;

    TrialConfig();

    std::array<QString, SlotCount> images;
    std::array<int, SlotCount> parameterFlags;   // bit i: the slot's protocol uses parameter i
    GroupConfig *mainTrialParam = nullptr;       // the protocol selector (not owned)
    std::array<TrialRules, SlotCount> rules;
    CONF_MASK applyMask;                         // sent with every protocol application
};
