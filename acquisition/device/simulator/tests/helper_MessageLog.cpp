// The pipeline tests' log recorder, compiled into these tests too.
#include "common/pipeline/tests/helper_MessageLog.cpp"
