#include "analysis/views/LoadedIcon.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>

namespace {

// Gone with the application, before which its pictures must go.
class Icons : public QObject
{
public:
    using QObject::QObject;
    QHash<QString, QIcon> byPath;
};

} // namespace

QIcon loadedIcon(const QString &path)
{
    // The GUI thread's alone, as the widgets that show them.
    static QPointer<Icons> icons;
    if (!icons)
        icons = new Icons(QCoreApplication::instance());
    auto it = icons->byPath.constFind(path);
    if (it == icons->byPath.constEnd())
        it = icons->byPath.insert(path, QIcon(path));
    return *it;
}
