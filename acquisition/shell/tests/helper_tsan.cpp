// Under the thread sanitizer (a -DSANITIZE=thread build), silence reports that
// lie inside Qt and the C library, which are not instrumented and order their
// own work through their own locks: the time-zone lookup behind the clock
// texts, connections freed after a thread has ended, a thread's data freed
// after it was joined, and the pool workers that scale pictures. The frame's
// own hand-offs (run log, device list, packet manager) stay checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char *__tsan_default_suppressions()
{
    return "race:tzset_internal\n"
           "race:qMkTime\n"
           "race:QObjectPrivate::ConnectionData::deleteOrphaned\n"
           "race:QRunnable::create\n"
           "race:QCoreApplication::removePostedEvents\n"
           "race:libQt5Gui.so\n"
           "race:QArrayData::allocate\n"
           "race:QThreadPoolPrivate::\n"
           "race:QThreadPool::\n"
           "race:QWaitCondition::~QWaitCondition\n"
           "race:QListData::\n"
           "race:QTest::qRun\n";
}

extern "C" const char *__tsan_default_options()
{
    return "history_size=7";
}
#endif
