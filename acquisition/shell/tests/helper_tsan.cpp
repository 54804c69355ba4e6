// Under the thread sanitizer (a -DSANITIZE=thread build), silence reports that
// lie inside Qt and the C library, which are not instrumented and order their
// own work through their own locks: the time-zone lookup behind the clock
// texts, connections and posted events freed after the thread that made them
// handed them over, a thread's data freed after it was joined, and the pool
// workers that convert and scale pictures. These add to the project's list
// (cmake/tsan.supp, which the test runs read). The frame's own hand-offs (run
// log, device list, packet manager) stay checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char *__tsan_default_suppressions()
{
    return "race:tzset_internal\n"
           "race:qMkTime\n"
           "race:QObjectPrivate::ConnectionData::deleteOrphaned\n"
           "race:QRunnable::create\n"
           "race:QCoreApplication::removePostedEvents\n"
           "race:libQt5Gui.so\n"
           "race:QArrayData::allocate\n";
}
#endif
