#pragma once

#include <QString>

// The folder that receives the FIR-filtered copies of one run: home +
// "/PNQ/.temp/". Each copy is a sub-folder; they are removed at start and at
// the end of the run.
namespace pnq::filterfolder {

QString path();

// Creates the folder with its parents (a failure is not reported), then empties it.
void initialize(const QString &folder);

// Removes every sub-folder of the folder with its contents. Plain files stay,
// and a link is removed as a link: nothing outside the folder is touched.
void empty(const QString &folder);

} // namespace pnq::filterfolder
