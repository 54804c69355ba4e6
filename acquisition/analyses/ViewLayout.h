#pragma once

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace viewlayout {

// What the device-driving views are laid out in: the view's vertical box
// (margins 1, spacing 2) and the row of its controls and buttons (margins 0,
// spacing 2).
QVBoxLayout *outer(QWidget *view);
QHBoxLayout *topRow();

} // namespace viewlayout
