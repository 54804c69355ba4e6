#pragma once

#include <QPixmap>
#include <QWidget>

namespace Ui {
class CorvidaImageWidget;
}

// The logo that fills the main window while no device is connected,
// rescaled to the widget's width at every resize.
class CorvidaImageWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CorvidaImageWidget(QWidget *parent = nullptr);
    ~CorvidaImageWidget() override;

    // The picture the label shows now.
    QPixmap shownPixmap() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Ui::CorvidaImageWidget *ui;
    QPixmap image;
};
