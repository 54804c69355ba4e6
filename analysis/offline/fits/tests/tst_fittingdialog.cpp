// The fitting dialog: the layout of each kind, which fields the chosen start
// and number of terms enable, and the typed start values with a decimal comma.
#include "analysis/offline/fits/FittingDialog.h"

#include "common/widgets/ImageLabel.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QValidator>
#include <QtTest>

#include <cmath>

using pnq::FittingDialog;

// Lets std::vector<double> serve as a QTest data column and be read back with QFETCH in
// manualValues.
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

QLineEdit *termField(FittingDialog &dialog, int row, int column)
{
    // Fields are named "term<row>_<column>" with 1-based rows and columns. A missing field yields
    // nullptr, which kinds uses to prove there is no extra column.
    return dialog.findChild<QLineEdit *>(QStringLiteral("term%1_%2").arg(row).arg(column));
}

// The start-value fields (not the spin box's own line).
QList<QLineEdit *> startFields(FittingDialog &dialog)
{
    // Anchored to one digit each for row and column, or "constant", so only the start fields
    // match: a Gaussian dialog gives 6 × 3 + 1 = 19.
    QList<QLineEdit *> fields = dialog.findChildren<QLineEdit *>(QRegularExpression("^(term\\d_\\d|constant)$"));
    return fields;
}

QString labelAt(QGridLayout *grid, int row, int column)
{
    QLayoutItem *item = grid->itemAtPosition(row, column);
    auto *label = item ? qobject_cast<QLabel *>(item->widget()) : nullptr;
    return label ? label->text() : QStringLiteral("<none>");
}

} // namespace

class TestFittingDialog : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("choosable"); // the number of terms and "Manual"
        // The term column headers come first and the constant's label last. Linear has three empty
        // names, giving two unnamed term columns.
        QTest::newRow("gaussian") << 0 << "Gaussian Fitting" << QStringList{"A", "mu", "sigma", "C"} << true;
        QTest::newRow("exponential") << 1 << "Exponential Fitting" << QStringList{"A", "tao", "C"} << true;
        QTest::newRow("linear") << 2 << "Linear Fitting" << QStringList{"", "", ""} << false;
    }

    // Names over the term columns, "Term 1" to "Term 6" down the side, the
    // constant under the last term column; the formula drawn in.
    void kinds()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, names);
        QFETCH(bool, choosable);
        FittingDialog dialog(nullptr, kind);
        QTEST(dialog.windowTitle(), "title");
        auto *grid = dialog.findChild<QGridLayout *>("parameterGrid");
        QVERIFY(grid);
        // The last name belongs to the constant: Gaussian gives 3 term columns, exponential and
        // linear 2.
        const int columns = names.size() - 1;
        for (int column = 1; column <= columns; ++column)
            QCOMPARE(labelAt(grid, 0, column), names[column - 1]);
        for (int row = 1; row <= 6; ++row) {
            QCOMPARE(labelAt(grid, row, 0), QStringLiteral("Term %1").arg(row));
            for (int column = 1; column <= columns; ++column) {
                QLineEdit *field = termField(dialog, row, column);
                QVERIFY(field);
                QCOMPARE(grid->itemAtPosition(row, column)->widget(), field);
                QCOMPARE(field->text(), QStringLiteral("0"));
            }
        }
        // The column just past the last term column must hold no field.
        QVERIFY(!termField(dialog, 1, columns + 1));
        // The constant's label sits in row 7 under the last term column, and its field sits in row
        // 8 below it.
        QCOMPARE(labelAt(grid, 7, columns), names.last());
        QCOMPARE(grid->itemAtPosition(8, columns)->widget(), dialog.findChild<QLineEdit *>("constant"));

        auto *spin = dialog.findChild<QSpinBox *>("termsSpin");
        QCOMPARE(spin->value(), 1);
        QCOMPARE(spin->minimum(), 1);
        QCOMPARE(spin->maximum(), 6);
        QCOMPARE(spin->isEnabled(), choosable);
        QCOMPARE(dialog.findChild<QRadioButton *>("manualButton")->isEnabled(), choosable);
        QVERIFY(dialog.isAutomatic());
        QCOMPARE(dialog.getNumTerms(), 1);
        QVERIFY(dialog.getInitialParams().empty());

        auto *formula = dialog.findChild<ImageLabel *>();
        QVERIFY(formula);
        const QPixmap shown = dialog.grab();
        QVERIFY(QDir().mkpath(TEST_ARTIFACTS_DIR));
        // One picture per data tag is saved under TEST_ARTIFACTS_DIR, so each kind's layout can be
        // looked at after the run.
        QVERIFY(shown.save(QStringLiteral(TEST_ARTIFACTS_DIR "/fitting-dialog-%1.png").arg(QTest::currentDataTag())));
        QVERIFY(!formula->pixmap(Qt::ReturnByValue).isNull());
    }

    void enabledFields_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<int>("terms");
        QTest::addColumn<int>("enabledRows");
        QTest::newRow("automatic: none") << 0 << false << 3 << 0;
        QTest::newRow("manual, 3 terms: rows 1 to 3") << 0 << true << 3 << 3;
        QTest::newRow("manual, 6 terms: all") << 0 << true << 6 << 6;
        QTest::newRow("exponential, 2 terms") << 1 << true << 2 << 2;
        QTest::newRow("linear cannot go manual") << 2 << true << 1 << 0;
    }

    // The spin box and both buttons update the fields; the constant goes with "Manual".
    void enabledFields()
    {
        QFETCH(int, kind);
        QFETCH(bool, manual);
        QFETCH(int, terms);
        QFETCH(int, enabledRows);
        FittingDialog dialog(nullptr, kind);
        auto *manualButton = dialog.findChild<QRadioButton *>("manualButton");
        // Manual is clicked first so the term count is set while manual. The automatic rows then
        // switch back, which tests that switching back disables the fields again.
        manualButton->click();
        dialog.findChild<QSpinBox *>("termsSpin")->setValue(terms);
        if (!manual)
            dialog.findChild<QRadioButton *>("automaticButton")->click();
        // For linear, Manual is disabled, so clicking it does nothing; the row expects no enabled
        // rows and the dialog still automatic.
        const bool manualSet = enabledRows > 0;
        QCOMPARE(dialog.isAutomatic(), !manualSet);
        QCOMPARE(dialog.findChild<QLineEdit *>("constant")->isEnabled(), manualSet);
        // parameterNames includes the constant's name, hence the minus one.
        const int columns = FittingDialog::parameterNames(kind).size() - 1;
        for (int row = 1; row <= 6; ++row) {
            for (int column = 1; column <= columns; ++column)
                QCOMPARE(termField(dialog, row, column)->isEnabled(), row <= enabledRows);
        }
    }

    void manualValues_data()
    {
        QTest::addColumn<int>("terms");
        QTest::addColumn<QStringList>("texts"); // term fields in order, then the constant
        QTest::addColumn<std::vector<double>>("values");
        // The texts fill the term fields row by row, three per Gaussian term, and the last one
        // fills the constant; values is what getInitialParams must return.
        QTest::newRow("decimal comma") << 1 << QStringList{"12,5000", "-3,2500", "+0,0100", "0"}
                                       << std::vector<double>{12.5, -3.25, 0.01, 0};
        QTest::newRow("two terms, row by row")
            << 2 << QStringList{"1,0000", "2,0000", "3,0000", "4,0000", "5,0000", "6,0000", "7,0000"}
            << std::vector<double>{1, 2, 3, 4, 5, 6, 7};
        // An emptied field reads as NaN. It is checked with isnan because NaN never compares
        // equal.
        QTest::newRow("an emptied field is no number") << 1 << QStringList{"", "1,0000", "2,0000", "0"}
                                                       << std::vector<double>{NAN, 1, 2, 0};
    }

    // Only the fields of the chosen terms are read, then the constant.
    void manualValues()
    {
        QFETCH(int, terms);
        QFETCH(QStringList, texts);
        QFETCH(std::vector<double>, values);
        FittingDialog dialog(nullptr, FittingDialog::Gaussian);
        // Every field is first set to 99, so a field read beyond the chosen terms would show up as
        // a wrong size or a wrong value.
        for (QLineEdit *field : startFields(dialog))
            field->setText("99,0000");
        dialog.findChild<QRadioButton *>("manualButton")->click();
        dialog.findChild<QSpinBox *>("termsSpin")->setValue(terms);
        for (int i = 0; i + 1 < texts.size(); ++i)
            termField(dialog, i / 3 + 1, i % 3 + 1)->setText(texts[i]);
        dialog.findChild<QLineEdit *>("constant")->setText(texts.last());

        const std::vector<double> read = dialog.getInitialParams();
        // Expected size is 3 × terms + 1: one term gives 4 values, two terms give 7.
        QCOMPARE(read.size(), values.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            if (std::isnan(values[i]))
                QVERIFY(std::isnan(read[i]));
            else
                QCOMPARE(read[i], values[i]);
        }
        dialog.findChild<QRadioButton *>("automaticButton")->click();
        // Going back to Automatic makes the dialog offer no start values at all.
        QVERIFY(dialog.getInitialParams().empty());
    }

    void typing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        // Only a decimal comma with exactly four decimals is accepted. Fewer decimals are still
        // intermediate, and a point or an exponent is rejected.
        QTest::newRow("comma, four decimals") << "12,5000" << int(QValidator::Acceptable);
        QTest::newRow("signed") << "-3,2500" << int(QValidator::Acceptable);
        QTest::newRow("still typing") << "12,50" << int(QValidator::Intermediate);
        QTest::newRow("decimal point") << "12.5000" << int(QValidator::Invalid);
        QTest::newRow("exponent") << "1e3" << int(QValidator::Invalid);
    }

    void typing()
    {
        QFETCH(QString, text);
        FittingDialog dialog(nullptr, FittingDialog::Gaussian);
        const QList<QLineEdit *> fields = startFields(dialog);
        // Six rows of three Gaussian columns, plus the constant.
        QCOMPARE(fields.size(), 6 * 3 + 1);
        for (QLineEdit *field : fields) {
            // validate() may change the text and the position it is given, so every field gets a
            // fresh copy.
            QString typed = text;
            int position = 0;
            QTEST(int(field->validator()->validate(typed, position)), "state");
        }
    }
};

// Unlike the reference test, this one creates an application, as the dialogs are widgets.
QTEST_MAIN(TestFittingDialog)
#include "tst_fittingdialog.moc"
