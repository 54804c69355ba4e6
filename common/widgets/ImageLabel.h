#pragma once

#include <QLabel>
#include <QPixmap>

// A label that shows its picture as large as fits, keeping the aspect ratio.
class ImageLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ImageLabel(const QString &path, QWidget *parent = nullptr);

    // Replaces the source picture and shows it scaled at once.
    void setPixmap(const QPixmap &picture);

signals:
    void onMouseOver(bool over);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void rescale();

    QPixmap source;
};
