/*
 * Keeps the logo pixmap loaded from a resource and, on each resize, gives the label a copy scaled
 * smoothly to the new width; shownPixmap returns what the label displays now.
 */
#include "acquisition/shell/CorvidaImageWidget.h"

#include "ui_CorvidaImageWidget.h"

#include <QResizeEvent>

CorvidaImageWidget::CorvidaImageWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::CorvidaImageWidget), image(":imgs/logo_nome.png")
{
    ui->setupUi(this);
}

CorvidaImageWidget::~CorvidaImageWidget()
{
    delete ui;
}

QPixmap CorvidaImageWidget::shownPixmap() const
{
    return ui->label->pixmap(Qt::ReturnByValue);
}

void CorvidaImageWidget::resizeEvent(QResizeEvent *event)
{
    // A logo that failed to load leaves the label as it was.
    if (!image.isNull())
        ui->label->setPixmap(image.scaledToWidth(event->size().width(), Qt::SmoothTransformation));
    QWidget::resizeEvent(event);
}
