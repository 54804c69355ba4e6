// Under the thread sanitizer (a -DSANITIZE=thread build), silence reports
// that lie wholly inside Qt: its thread pool, its wait conditions and the
// QtTest watchdog order their own work through Qt's mutexes, which live in
// the uninstrumented Qt library. The pipeline's own hand-offs are annotated
// (common/pipeline/PipelineSync.h) and stay checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char *__tsan_default_suppressions()
{
    return "race:QThreadPoolPrivate::\n"
           "race:QThreadPool::\n"
           "race:QWaitCondition::~QWaitCondition\n"
           "race:QListData::\n"
           "race:QTest::qRun\n";
}

// A longer access history, so that the stack of the earlier access (often a
// Qt pool call on the test thread) is restored and the lines above can match.
extern "C" const char *__tsan_default_options()
{
    return "history_size=7";
}
#endif
