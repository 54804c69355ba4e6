/*
 * Builds the layouts shared by the device-driving views: outer installs itself on the view, while
 * topRow stays unparented until it is added.
 */
#include "acquisition/analyses/ViewLayout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace viewlayout {

QVBoxLayout *outer(QWidget *view)
{
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(2);
    return layout;
}

QHBoxLayout *topRow()
{
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    return row;
}

} // namespace viewlayout
