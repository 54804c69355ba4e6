/*
 * Logs an uncaught exception at debug level, then aborts the process.
 */
#include "common/widgets/TerminateHook.h"

#include <QDebug>
#include <cstdlib>

void my_terminate()
{
    qDebug().noquote() << "uncaught exception";
    std::abort();
}
