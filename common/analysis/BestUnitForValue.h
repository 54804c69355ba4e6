#pragma once

#include <QChar>
#include <QString>

namespace utils {

// Rescales a value and its SI prefix ("fpnμm kMGT", the blank meaning none)
// so that the magnitude lies below 100 (up to tera): 1500 p becomes 1.5 n,
// 0.05 p becomes 50 f; magnitudes below 0.001 f become 0 with the blank.
// False, with both left unchanged, for a prefix outside the alphabet.
bool bestUnitForValue(double &value, QChar &prefix);

// The prefixes bestUnitForValue gives, in its order.
QString unitPrefixes();

} // namespace utils
