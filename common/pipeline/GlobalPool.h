#pragma once

class QThreadPool;

namespace utils {

// The pool the programs' long runnables go to: the application's global pool.
// Qt deletes that pool with its application and gives none until the next
// application is made; work started in between goes to a pool of our own,
// kept to the end of the process, never to a null one.
QThreadPool *globalPool();

} // namespace utils
