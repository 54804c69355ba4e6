/*
 * Builds a plain push button; channel stays 0 until the caller sets it.
 */
#include "acquisition/controls/widgets/DelegatedButton.h"

DelegatedButton::DelegatedButton(QWidget *parent)
    : QPushButton(parent)
{
}
