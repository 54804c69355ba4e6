/*
 * A push button that adds nothing to QPushButton; it only passes its parent on.
 */
#include "acquisition/controls/DelegatedButton.h"

DelegatedButton::DelegatedButton(QWidget *parent)
    : QPushButton(parent)
{
}
