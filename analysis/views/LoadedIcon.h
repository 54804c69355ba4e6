#pragma once

#include <QIcon>
#include <QString>

// The icon of a picture file, read once for the whole run. An icon made from
// a file reads and decodes its picture at once, and every recording view
// makes some twenty of them while the window waits for it.
QIcon loadedIcon(const QString &path);
