/*
 * Builds a dialog that shows the picture of the chosen kind's formula above a grid of start-value
 * fields. The grid has one row per possible term, one column per term parameter, and a constant
 * field below them. The radio buttons and the term spin box call onManualChanged, which enables
 * only the fields the current choice uses. getInitialParams reads those same fields, in the order
 * they were created, followed by the constant.
 */
#include "analysis/offline/fits/FittingDialog.h"

#include "ui_FittingDialog.h"

#include "analysis/offline/fits/CurveFits.h"
#include "common/widgets/ImageLabel.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <limits>

namespace pnq {

namespace {

// Every kind gets this many rows of term fields. The terms spin box decides how many of them
// onManualChanged enables.
constexpr int TermRows = 6;

QLineEdit *startField(QWidget *parent, const QString &name)
{
    auto *field = new QLineEdit(QStringLiteral("0"), parent);
    field->setObjectName(name);
    // The pattern is an optional sign, digits, a comma and exactly four digits, for example
    // "-3,2500".
    field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[+\\-]?\\d+\\,\\d{4}")), field));
    return field;
}

} // namespace

QStringList FittingDialog::parameterNames(int kind)
{
    switch (kind) {
    case Gaussian:
        return {QStringLiteral("A"), QStringLiteral("mu"), QStringLiteral("sigma"), QStringLiteral("C")};
    case Exponential:
        return {QStringLiteral("A"), QStringLiteral("tao"), QStringLiteral("C")};
    default:
        // Any other kind, Linear included, gets three blank names. Its grid therefore has two
        // unlabelled term columns and an unlabelled constant.
        return {QString(), QString(), QString()};
    }
}

QString FittingDialog::formulaPicture(int kind)
{
    switch (kind) {
    case Gaussian:
        return QStringLiteral(":imgs/GaussFunc.png");
    case Exponential:
        return QStringLiteral(":imgs/ExpFunc.png");
    default:
        return QStringLiteral(":imgs/LinFunc.png");
    }
}

FittingDialog::FittingDialog(QWidget *parent, int kind) : QDialog(parent), ui(new Ui::FittingDialog)
{
    ui->setupUi(this);
    static const char *const titles[] = {"Gaussian Fitting", "Exponential Fitting", "Linear Fitting"};
    // Any kind other than Gaussian or Exponential takes the Linear title, so the index always
    // stays inside the three titles.
    setWindowTitle(QLatin1String(titles[kind == Gaussian || kind == Exponential ? kind : Linear]));
    // The label scales its picture to the room it gets: at least the
    // picture's own height, where it is drawn sharpest.
    auto *formula = new ImageLabel(formulaPicture(kind), this);
    formula->setMinimumHeight(QPixmap(formulaPicture(kind)).height());
    formula->setAlignment(Qt::AlignCenter);
    ui->formulaBox->addWidget(formula);

    // Term parameters in columns 1, 2, ...; the constant under the last of them.
    const QStringList names = parameterNames(kind);
    // The last name belongs to the constant. Gaussian therefore has 3 term columns (A, mu, sigma)
    // and Exponential has 2 (A, tao).
    termColumns = names.size() - 1;
    for (int column = 0; column < termColumns; ++column)
        ui->parameterGrid->addWidget(new QLabel(names[column], this), 0, column + 1);
    for (int row = 1; row <= TermRows; ++row) {
        ui->parameterGrid->addWidget(new QLabel(QStringLiteral("Term %1").arg(row), this), row, 0);
        for (int column = 1; column <= termColumns; ++column) {
            // Fields are appended row by row, left to right. onManualChanged and getInitialParams
            // both rely on this order when they take the first N fields.
            termFields.append(startField(this, QStringLiteral("term%1_%2").arg(row).arg(column)));
            ui->parameterGrid->addWidget(termFields.last(), row, column);
        }
    }
    // The constant's label and field sit below the last term row, in the last term column.
    ui->parameterGrid->addWidget(new QLabel(names.last(), this), TermRows + 1, termColumns);
    constantField = startField(this, QStringLiteral("constant"));
    ui->parameterGrid->addWidget(constantField, TermRows + 2, termColumns);

    // A line has one term and is fitted in closed form: nothing to choose.
    if (kind != Gaussian && kind != Exponential) {
        ui->termsSpin->setEnabled(false);
        ui->manualButton->setEnabled(false);
    }
    connect(ui->termsSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, &FittingDialog::onManualChanged);
    connect(ui->automaticButton, &QRadioButton::clicked, this, &FittingDialog::onManualChanged);
    connect(ui->manualButton, &QRadioButton::clicked, this, &FittingDialog::onManualChanged);
    // Sets the enabled state to match the buttons as setupUi left them, before the user touches
    // anything.
    onManualChanged();
}

FittingDialog::~FittingDialog()
{
    delete ui;
}

bool FittingDialog::isAutomatic() const
{
    return ui->automaticButton->isChecked();
}

int FittingDialog::getNumTerms() const
{
    return ui->termsSpin->value();
}

void FittingDialog::onManualChanged()
{
    const bool automatic = isAutomatic();
    // The used fields are always a prefix of termFields, one full row per term. For example, 2
    // Gaussian terms use 2 × 3 = 6 fields, which are rows 1 and 2. In automatic mode no field is
    // used.
    const int used = automatic ? 0 : getNumTerms() * termColumns;
    for (int i = 0; i < termFields.size(); ++i)
        termFields[i]->setEnabled(i < used);
    constantField->setEnabled(!automatic);
}

std::vector<double> FittingDialog::getInitialParams() const
{
    std::vector<double> values;
    // An empty list is how callers tell that no start was typed.
    if (!ui->manualButton->isChecked())
        return values;
    auto read = [](const QLineEdit *field) {
        bool ok = false;
        // Text that does not read as a comma decimal, such as "1,2,3", becomes NaN rather than a
        // guessed value.
        const double value = readCommaDecimal(field->text(), &ok);
        return ok ? value : std::numeric_limits<double>::quiet_NaN();
    };
    // The same count onManualChanged enables. For example, 2 Gaussian terms give 7 values: A1,
    // mu1, sigma1, A2, mu2, sigma2 and then C.
    const int used = getNumTerms() * termColumns;
    for (int i = 0; i < used; ++i)
        values.push_back(read(termFields[i]));
    values.push_back(read(constantField));
    return values;
}

} // namespace pnq
