/*
 * Tests how Rule parses a comparison text, normalises brackets, splits it into an operator and two
 * sides, evaluates it against parameter values and renders it with parameter names. The *_data
 * slots fill tables, and QtTest runs the matching slot once per row. TrialRules is tested as an
 * ordered set that throws a TrialRuleException carrying the labelled text of the first failing
 * rule. The last slot checks that the exception's text, clone and raise keep its message.
 */
#include "acquisition/config/TrialRules.h"

#include <QtTest>

using Values = std::vector<double>;
// Registers the vector type so it can serve as a QTest data column.
Q_DECLARE_METATYPE(Values)

class TstTrialRules : public QObject
{
    Q_OBJECT

private slots:
    void validity_data();
    void validity();
    void operatorChoice_data();
    void operatorChoice();
    void bracketsNormalised();
    void evaluation_data();
    void evaluation();
    void labelize();
    void ruleSet();
    void missingParameterFailsWithLabel();
    void exceptionText();
};

void TstTrialRules::validity_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("p0<=p1") << "p0<=p1" << true;
    QTest::newRow("brackets of three kinds") << "(p0+[p1*2])<{10}" << true;
    // Each bracket kind is balanced by count, yet the crossed order is still rejected.
    QTest::newRow("crossed brackets") << "(p0+[p1*2)]<10" << false;
    QTest::newRow("unclosed") << "(p0<10" << false;
    QTest::newRow("sum of reals") << "p0<1.5+2.5" << true;
    QTest::newRow("product of reals") << "p0<1.5*2.5" << true;
    // Together with the next three rows: a number needs digits on both sides of a single point,
    // and a comma is not a decimal separator.
    QTest::newRow("two points") << "p0<1.5.5" << false;
    QTest::newRow("leading point") << "p0<.5" << false;
    QTest::newRow("trailing point") << "p0<5." << false;
    QTest::newRow("comma") << "p0<2,5" << false;
    // A minus is accepted only at the start of a side or after an opening bracket, as the valid
    // rows for 2*(-p0), -p0 and -150 show.
    QTest::newRow("operator after operator") << "2*-p0<1" << false;
    QTest::newRow("bracketed negation") << "2*(-p0)<1" << true;
    QTest::newRow("leading minus") << "-p0<1" << true;
    QTest::newRow("leading plus") << "+p0<1" << false;
    QTest::newRow("trailing operator") << "p0+<1" << false;
    // Together with the next four rows: a parameter is a single p directly followed by digits, and
    // it must not follow a closing bracket.
    QTest::newRow("other letter") << "x1<2" << false;
    QTest::newRow("p without digits") << "p<2" << false;
    QTest::newRow("pp1") << "pp1<2" << false;
    QTest::newRow("p after closing bracket") << "(1)p0<2" << false;
    QTest::newRow("non-ascii letter") << QString::fromUtf8("p0<é") << false;
    QTest::newRow("no operator") << "p0+p1" << false;
    // Accepted; the evaluation table treats the empty side as 0.
    QTest::newRow("empty right side") << "p0<" << true;
    QTest::newRow("membership") << "p4in{1,2,5,10}" << true;
    QTest::newRow("membership list unchecked") << "p0in{a,b}" << true;
    QTest::newRow("power sign accepted") << "p0^2<4" << true;
    QTest::newRow("negated bracket") << "-(p0)>=-150" << true;
    QTest::newRow("blanks ignored") << "p0 + p1 < 100" << true;
    // A second comparison cannot be evaluated and would drop a bound.
    QTest::newRow("same operator twice") << "0<p0<10" << false;
    QTest::newRow("second comparison") << "p0<p1>3" << false;
    // 150 levels of nesting are rejected while 20 are accepted, so the depth limit lies between
    // them.
    QTest::newRow("deep nesting") << QString(150, '(') + "p0" + QString(150, ')') + "<1" << false;
    QTest::newRow("fair nesting") << QString(20, '(') + "p0" + QString(20, ')') + "<1" << true;
}

void TstTrialRules::validity()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(Rule(text).isValid(), valid);
}

void TstTrialRules::operatorChoice_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    // The two-character >= must win over >, so the right side is p1 and not =p1.
    QTest::newRow(">=") << "p0>=p1" << ">=" << "p0" << "p1";
    QTest::newRow("<>") << "p0<>p1" << "<>" << "p0" << "p1";
    QTest::newRow("!=") << "p0!=p1" << "!=" << "p0" << "p1";
    QTest::newRow("=") << "p0=p1" << "=" << "p0" << "p1";
    QTest::newRow(">") << "p0>p1" << ">" << "p0" << "p1";
    // For in, the right side keeps its braces.
    QTest::newRow("in") << "p4in{1,2}" << "in" << "p4" << "{1,2}";
}

void TstTrialRules::operatorChoice()
{
    QFETCH(QString, text);
    QFETCH(QString, op);
    QFETCH(QString, left);
    QFETCH(QString, right);
    const Rule r(text);
    QVERIFY(r.isValid());
    QCOMPARE(r.op, op);
    QCOMPARE(r.left, left);
    QCOMPARE(r.right, right);
}

void TstTrialRules::bracketsNormalised()
{
    const Rule r("(p0+[p1*2])<{10}");
    // left and right hold every bracket kind as round brackets, while leftText and rightText keep
    // the text as written.
    QCOMPARE(r.left, QString("(p0+(p1*2))"));
    QCOMPARE(r.right, QString("(10)"));
    QCOMPARE(r.leftText, QString("(p0+[p1*2])"));
    QCOMPARE(r.rightText, QString("{10}"));
}

void TstTrialRules::evaluation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Values>("values");
    QTest::addColumn<bool>("holds");
    QTest::newRow("<= equal") << "p0<=p1" << Values{3, 3} << true;
    QTest::newRow("<= greater") << "p0<=p1" << Values{4, 3} << false;
    QTest::newRow(">=") << "p0>=p1" << Values{4, 3} << true;
    QTest::newRow("< equal") << "p0<p1" << Values{3, 3} << false;
    QTest::newRow("> ") << "p0>p1" << Values{3, 2} << true;
    QTest::newRow("= exact") << "p0=p1" << Values{0.5, 0.5} << true;
    QTest::newRow("<> ") << "p0<>p1" << Values{1, 1} << false;
    QTest::newRow("!= ") << "p0!=p1" << Values{1, 2} << true;
    // * binds tighter than +: 1+3*2 is 7, which is below 8 but not below 7. In the brackets row,
    // (1+3)*2 is 8, which is not below 8.
    QTest::newRow("precedence") << "p0+p1*2<8" << Values{1, 3} << true;
    QTest::newRow("precedence fails") << "p0+p1*2<7" << Values{1, 3} << false;
    QTest::newRow("brackets") << "(p0+p1)*2<8" << Values{1, 3} << false;
    // Left to right gives (10-3)-2 = 5; grouping from the right would give 10-(3-2) = 9.
    QTest::newRow("left associative minus") << "10-p0-p1=5" << Values{3, 2} << true;
    QTest::newRow("division") << "p0/p1=2.5" << Values{5, 2} << true;
    // Dividing by zero yields a value that passes >1000 instead of making the check fail.
    QTest::newRow("division by zero") << "p0/p1>1000" << Values{1, 0} << true;
    QTest::newRow("negation") << "-(p0)>=-150" << Values{150} << true;
    QTest::newRow("negation fails") << "-(p0)>=-150" << Values{151} << false;
    // -1 < 0 holds, because the empty right side evaluates to 0.
    QTest::newRow("empty right is 0") << "p0<" << Values{-1} << true;
    QTest::newRow("decimals") << "p0<1.5+2.5" << Values{3.9} << true;
    QTest::newRow("product limit") << "p2*p3<1000" << Values{0, 0, 10, 99} << true;
    QTest::newRow("in 2") << "p0in{1,2,5}" << Values{2} << true;
    QTest::newRow("in 5") << "p0in{1,2,5}" << Values{5} << true;
    QTest::newRow("in 2.5") << "p0in{1,2,5}" << Values{2.5} << false;
    QTest::newRow("in 0.5") << "p0in{0.5,1}" << Values{0.5} << true;
    // Membership compares text. 1.0000001 matches the entry 1, but 2 does not match 2.0. 1000000
    // matches 1e+06 and not 1000000.
    QTest::newRow("in six digits") << "p0in{1,2}" << Values{1.0000001} << true;
    QTest::newRow("in text 2.0") << "p0in{2.0}" << Values{2} << false;
    QTest::newRow("in million") << "p0in{1000000}" << Values{1000000} << false;
    QTest::newRow("in 1e+06") << "p0in{1e+06}" << Values{1000000} << true;
    // The left side may be an expression and the list may use square brackets: 1+2 is 3.
    QTest::newRow("in expression") << "p0+p1in[3]" << Values{1, 2} << true;
    QTest::newRow("in empty entry") << "p0in{1,,2}" << Values{3} << false;
}

void TstTrialRules::evaluation()
{
    QFETCH(QString, text);
    QFETCH(Values, values);
    QFETCH(bool, holds);
    Rule r(text);
    QVERIFY(r.isValid());
    QCOMPARE(r.check(values), holds);
    QCOMPARE(r.check(values), holds); // the evaluation state does not leak into the next check
}

void TstTrialRules::labelize()
{
    // A two-digit index is replaced as a whole, so p12 needs thirteen names and becomes n12, not
    // n1 followed by 2.
    QCOMPARE(Rule::labelize("p1-p0", {"vhold", "vstep"}), QString("vstep-vhold"));
    QVector<QString> names;
    for (int i = 0; i < 13; ++i)
        names << QString("n%1").arg(i);
    QCOMPARE(Rule::labelize("p12+p1", names), QString("n12+n1"));
    // labelizeFunction also places spaces around the operator.
    QCOMPARE(Rule("p3<p1").labelizeFunction({"a", "b", "c", "d"}), QString("d < b"));
}

void TstTrialRules::ruleSet()
{
    TrialRules set;
    // An empty set passes even with no values or names.
    QVERIFY(set.check({}, {}));
    set.append(std::make_unique<Rule>("p0<=p1"));
    set.append(std::make_unique<Rule>("p1-p0>10"));
    QVERIFY(set.check({0, 20}, {"vhold", "vstep"}));
    try {
        // 12-5 is 7, which fails the second rule, and the message is that rule labelled with the
        // names.
        set.check({5, 12}, {"vhold", "vstep"});
        QFAIL("no exception");
    } catch (const TrialRuleException &e) {
        QCOMPARE(e.message, QString("vstep-vhold > 10"));
    }
    try {
        // Both rules fail here (5 <= 1 and 1-5 > 10), and only the first appears in the message.
        set.check({5, 1}, {"vhold", "vstep"});
        QFAIL("no exception");
    } catch (const TrialRuleException &e) {
        QCOMPARE(e.message, QString("vhold <= vstep")); // the first failing rule
    }
}

void TstTrialRules::missingParameterFailsWithLabel()
{
    Rule r("p2<10");
    QVERIFY(r.isValid());
    // A rule that refers past the end of the values fails its check; with a third value it passes.
    QVERIFY(!r.check({1, 2}));
    QVERIFY(r.check({1, 2, 3}));
    TrialRules set;
    set.append(std::make_unique<Rule>("p0+p5>0"));
    try {
        set.check({1}, {"vhold"});
        QFAIL("no exception");
    } catch (const TrialRuleException &e) {
        // A parameter with no name keeps its pN form, while p0 still becomes vhold.
        QCOMPARE(e.message, QString("vhold+p5 > 0"));
    }
}

void TstTrialRules::exceptionText()
{
    // The non-ASCII sign checks that what() hands the message back as UTF-8 without loss.
    const TrialRuleException e(QString::fromUtf8("vhold > 5 µ"));
    QCOMPARE(QString::fromUtf8(e.what()), QString::fromUtf8("vhold > 5 µ"));
    // clone returns a new heap copy, owned here by the scoped pointer, and raise throws the
    // exception as its own type.
    QScopedPointer<TrialRuleException> copy(e.clone());
    QCOMPARE(copy->message, e.message);
    QVERIFY_EXCEPTION_THROWN(e.raise(), TrialRuleException);
}

QTEST_APPLESS_MAIN(TstTrialRules)
#include "tst_trialrules.moc"
