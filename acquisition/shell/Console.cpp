/*
 * Wraps a generated list widget: addLine appends one item and scrolls to it, and lines reads every
 * item's text back in list order.
 */
#include "acquisition/shell/Console.h"

#include "ui_Console.h"

Console::Console(QWidget *parent) : QWidget(parent), ui(new Ui::Console)
{
    ui->setupUi(this);
}

Console::~Console()
{
    delete ui;
}

QStringList Console::lines() const
{
    QStringList all;
    for (int i = 0; i < ui->consoleWidget->count(); ++i)
        all << ui->consoleWidget->item(i)->text();
    return all;
}

void Console::addLine(QString line)
{
    ui->consoleWidget->addItem(line);
    ui->consoleWidget->scrollToBottom();
}
