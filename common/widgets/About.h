#pragma once

#include <QDialog>

namespace Ui {
class About;
}

// The About box both programs show: logo, version line, ownership, contact
// and web lines, one OK button. Each program sets its own version line and title.
class About : public QDialog
{
    Q_OBJECT
public:
    explicit About(QWidget *parent = nullptr);
    ~About() override;

    // "Version " followed by the given text.
    void setVersion(const QString &version);
    QString versionLine() const;
    // Places the box in the middle of the default screen.
    void centreOnScreen();

public slots:
    void on_buttonBox_accepted();

private:
    Ui::About *ui;
};
