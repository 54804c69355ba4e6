/*
 * Builds the About dialog from its generated form, writes and reads back its version label,
 * centres it on the primary screen and closes it when OK is accepted.
 */
#include "common/widgets/About.h"

#include "ui_About.h"

#include <QGuiApplication>
#include <QScreen>

About::About(QWidget *parent) : QDialog(parent), ui(new Ui::About)
{
    ui->setupUi(this);
}

About::~About()
{
    delete ui;
}

void About::setVersion(const QString &version)
{
    ui->label_2->setText("Version " + version);
}

QString About::versionLine() const
{
    // The text comes back with the "Version " prefix that setVersion adds.
    return ui->label_2->text();
}

void About::centreOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect s = screen->geometry();
    // Subtracting half the box from half the screen centres it: on a 1920 wide screen, a 400 wide
    // box gets x = 960 - 200 = 760.
    move(s.width() / 2 - width() / 2, s.height() / 2 - height() / 2);
}

void About::on_buttonBox_accepted()
{
    close();
}
