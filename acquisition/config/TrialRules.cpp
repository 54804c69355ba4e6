/*
 * Parses and evaluates trial rules of the form "left op right", where each side is arithmetic over
 * numbers and parameters p0, p1 and so on. The constructor picks the operator, splits the text and
 * validates each side with checkFunction, whose checks also normalise the text. check then
 * evaluates the sides with a recursive-descent parser (evaluateExpr, evaluateTerm, getFactor) that
 * shares the input and pos fields, so both are reset before each side. TrialRules::check runs
 * every rule and throws on the first one that fails, relabelled with the parameter names.
 */
#include "acquisition/config/TrialRules.h"

namespace {

// Deeper nesting than any real rule needs would only risk the stack.
constexpr int kMaxNesting = 100;

bool isOperation(QChar c)
{
    return c == QLatin1Char('*') || c == QLatin1Char('+') || c == QLatin1Char('-')
        || c == QLatin1Char('/') || c == QLatin1Char('^');
}

bool startsNumber(QChar c)
{
    // These characters end a number, so a decimal point after one starts a fresh count: "1.5+2.5"
    // passes while "1.5.2" fails.
    return c == QLatin1Char('(') || c == QLatin1Char(')') || isOperation(c);
}

bool isComparisonSign(QChar c)
{
    return c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('=') || c == QLatin1Char('!');
}

} // namespace

TrialRuleException::TrialRuleException(QString message)
    : message(std::move(message)), utf8(this->message.toUtf8())
{
}

TrialRuleException::~TrialRuleException() = default;

const char *TrialRuleException::what() const noexcept
{
    return utf8.constData();
}

Rule::Rule(QString text)
{
    // Two-character operators come first so that "<=" is not taken as "<"; the first operator
    // found anywhere in the text wins.
    static const char *const operators[] = {"<=", ">=", "<>", "!=", "=", "<", ">", "in"};
    for (const char *candidate : operators) {
        if (text.contains(QLatin1String(candidate))) {
            op = QLatin1String(candidate);
            break;
        }
    }
    if (op.isEmpty())
        return;

    // Splitting on the operator text itself means any second copy of that operator shows up as a
    // third piece.
    const QStringList pieces = text.split(op, Qt::KeepEmptyParts);
    left = leftText = pieces.value(0);
    right = rightText = pieces.value(1);
    // A second comparison ("0<p0<10", "p0<p1>3") cannot be evaluated: reject the
    // rule rather than silently dropping the bound.
    if (pieces.size() > 2)
        return;
    // A comparison sign left on one side means a second operator of another kind; "p0<p1>3" picks
    // "<" and the right side keeps '>', so the constructor returns without setting valid.
    for (QChar c : left)
        if (isComparisonSign(c))
            return;
    // The right side of "in" is a list, not an expression; check drops its first and last
    // characters and compares the entries as text.
    if (op != QLatin1String("in")) {
        for (QChar c : right)
            if (isComparisonSign(c))
                return;
    }

    // checkFunction rewrites left and right in place, while leftText and rightText keep the
    // written form for labels and the "in" list.
    valid = checkFunction(&left);
    if (valid && op != QLatin1String("in"))
        valid = checkFunction(&right);
}

bool Rule::checkFunction(QString *text)
{
    *text = text->simplified().remove(QLatin1Char(' '));
    // The order matters: checkParenthesis turns '[' and '{' into '(' and ')', so the later checks
    // see only parentheses, and && stops at the first failure.
    return checkParenthesis(text) && checkDots(text) && checkOperations(text) && checkParameters(text);
}

bool Rule::checkParenthesis(QString *text)
{
    QString stack;
    for (int i = 0; i < text->size(); ++i) {
        const QChar c = text->at(i);
        if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
            stack.append(c);
            // Refusing deeper nesting here keeps the evaluator's recursion bounded.
            if (stack.size() > kMaxNesting)
                return false;
            (*text)[i] = QLatin1Char('(');
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
            const QChar opener = c == QLatin1Char(')') ? QLatin1Char('(') : c == QLatin1Char(']') ? QLatin1Char('[') : QLatin1Char('{');
            if (stack.isEmpty() || stack.back() != opener)
                return false;
            stack.chop(1);
            (*text)[i] = QLatin1Char(')');
        }
    }
    return stack.isEmpty();
}

bool Rule::checkDots(QString *text)
{
    const QString &t = *text;
    bool pointSeen = false;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (startsNumber(c)) {
            pointSeen = false;
            continue;
        }
        // Letters and digits pass; any other punctuation fails unless it is a single decimal point
        // between two digits.
        if (!c.isPunct())
            continue;
        if (c != QLatin1Char('.') || i == 0 || i == t.size() - 1 || pointSeen)
            return false;
        if (!t.at(i - 1).isDigit() || !t.at(i + 1).isDigit())
            return false;
        pointSeen = true;
    }
    return true;
}

bool Rule::checkOperations(QString *text)
{
    const QString &t = *text;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (!isOperation(c))
            continue;
        // Only '-' may open a side, as a sign: "-p0" passes and "*p0" fails.
        if (i == 0) {
            if (c != QLatin1Char('-'))
                return false;
        } else {
            const QChar before = t.at(i - 1);
            // An operator must follow a digit (a parameter ends in digits) or ')', except a sign
            // directly after '('.
            const bool ok = before.isDigit() || before == QLatin1Char(')')
                            || (c == QLatin1Char('-') && before == QLatin1Char('('));
            if (!ok)
                return false;
        }
        if (i == t.size() - 1)
            return false;
        const QChar after = t.at(i + 1);
        // No operator may end a side or stand before ')' or another operator, so "p0--1" fails.
        if (after == QLatin1Char(')') || isOperation(after))
            return false;
    }
    return true;
}

bool Rule::checkParameters(QString *text)
{
    const QString &t = *text;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (!c.isLetter())
            continue;
        // The only letter allowed is an ASCII 'p' that starts a token and is followed by a digit:
        // "2*p3" passes, while "2p3" and "px" fail.
        if (c.unicode() > 127 || c != QLatin1Char('p'))
            return false;
        if (i > 0 && !(isOperation(t.at(i - 1)) || t.at(i - 1) == QLatin1Char('(')))
            return false;
        if (i == t.size() - 1 || !t.at(i + 1).isDigit())
            return false;
    }
    return true;
}

bool Rule::check(std::vector<double> values)
{
    // Once any parameter on a side is absent, missingParameter stays set until the next call.
    this->values = std::move(values);
    missingParameter = false;
    depth = 0;
    input = left;
    pos = 0;
    const double l = evaluateExpr();

    if (op == QLatin1String("in")) {
        if (missingParameter)
            return false;
        // An entry written "1.0" does not match a value formatted as "1", because the comparison
        // is on text.
        const QString formatted = QString::number(l, 'g', 6);
        const QStringList entries = rightText.mid(1, rightText.size() - 2).split(QLatin1Char(','), Qt::KeepEmptyParts);
        return entries.contains(formatted);
    }

    input = right;
    pos = 0;
    depth = 0;
    const double r = evaluateExpr();
    if (missingParameter)
        return false;
    if (op == QLatin1String("<="))
        return l <= r;
    if (op == QLatin1String(">="))
        return l >= r;
    if (op == QLatin1String("="))
        return l == r;
    if (op == QLatin1String("<"))
        return l < r;
    if (op == QLatin1String(">"))
        return l > r;
    return l != r; // "<>" and "!="
}

QChar Rule::peekChar() const
{
    // Past the end this returns a null character, which every caller treats as the end of input.
    return pos >= 0 && pos < input.size() ? input.at(pos) : QChar(0);
}

QChar Rule::getChar()
{
    const QChar c = peekChar();
    // pos never moves past the end, so repeated reads there keep returning the null character.
    if (pos < input.size())
        ++pos;
    return c;
}

double Rule::getNumber()
{
    QString text;
    while (peekChar().isDigit() || peekChar() == QLatin1Char('.')) {
        const QChar c = getChar();
        // Digits of other scripts read by their value.
        text.append(c.isDigit() ? QChar('0' + c.digitValue()) : c);
    }
    return text.toDouble();
}

double Rule::getParameter()
{
    getChar(); // 'p'
    long long n = 0;
    bool any = false;
    while (peekChar().isDigit()) {
        // Digits beyond about a billion are consumed but not added, so n cannot overflow.
        if (n < 1000000000)
            n = n * 10 + getChar().digitValue();
        else
            getChar();
        any = true;
    }
    // A 'p' with no index, or with an index beyond the given values, makes the rule fail in check
    // instead of comparing against 0.
    if (!any || n >= static_cast<long long>(values.size())) {
        missingParameter = true;
        return 0;
    }
    return values[static_cast<size_t>(n)];
}

double Rule::getFactor()
{
    const QChar c = peekChar();
    if (c.isNull())
        return 0;
    if (c.isDigit())
        return getNumber();
    if (c == QLatin1Char('(') || c == QLatin1Char('-')) {
        // Each '(' or unary '-' counts one level; a deeper chain, such as many leading minus
        // signs, abandons the input and fails the rule as a missing parameter does.
        if (++depth > 2 * kMaxNesting + 2) {
            missingParameter = true;
            pos = input.size();
            return 0;
        }
        double value;
        getChar();
        if (c == QLatin1Char('(')) {
            value = evaluateExpr();
            // This consumes the closing parenthesis that checkParenthesis guarantees.
            getChar(); // ')'
        } else {
            value = -getFactor();
        }
        --depth;
        return value;
    }
    if (c == QLatin1Char('p'))
        return getParameter();
    // Any other character yields 0 and is not consumed.
    return 0;
}

double Rule::evaluateTerm()
{
    double value = getFactor();
    // '*' and '/' bind tighter than '+' and '-' because evaluateExpr combines whole terms; both
    // loops run left to right, so "8-2-1" gives 5.
    while (peekChar() == QLatin1Char('*') || peekChar() == QLatin1Char('/')) {
        const QChar c = getChar();
        const double next = getFactor();
        // Division follows floating-point rules, so 1/0 gives infinity rather than an error.
        value = c == QLatin1Char('*') ? value * next : value / next;
    }
    return value;
}

double Rule::evaluateExpr()
{
    double value = evaluateTerm();
    while (peekChar() == QLatin1Char('+') || peekChar() == QLatin1Char('-')) {
        const QChar c = getChar();
        const double next = evaluateTerm();
        value = c == QLatin1Char('+') ? value + next : value - next;
    }
    return value;
}

QString Rule::labelize(QString text, QVector<QString> names)
{
    // Replacing from the highest index down stops "p1" from matching inside "p10": with 11 names,
    // "p10" becomes names[10].
    for (int n = names.size() - 1; n >= 0; --n) {
        text = QLatin1Char(' ') + text + QLatin1Char(' ');
        const QString parameter = QLatin1Char('p') + QString::number(n);
        if (text.contains(parameter))
            text.replace(parameter, names[n]);
    }
    return text.trimmed();
}

QString Rule::labelizeFunction(QVector<QString> names) const
{
    return labelize(leftText, names) + QLatin1Char(' ') + op + QLatin1Char(' ') + labelize(rightText, names);
}

bool TrialRules::check(std::vector<double> values, QVector<QString> names) const
{
    for (const auto &rule : rules) {
        if (!rule->check(values))
            throw TrialRuleException(rule->labelizeFunction(names));
    }
    return true;
}

TrialConfig::TrialConfig()
{
    parameterFlags.fill(0);
}
