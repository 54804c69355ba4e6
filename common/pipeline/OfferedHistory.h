#pragma once

#include "common/pipeline/ContentConsumer.h"

#include <QtGlobal>

// What a packet manager offered lately, kept on the manager's thread so that
// a consumer listed late (a recording whose start the window came to after
// its input event) is given what was offered from a moment on.
template <class T>
class OfferedHistory
{
public:
    virtual ~OfferedHistory() = default;
    // The block of n packets numbered from `first`, just offered at `ms`.
    virtual void record(const T *block, int n, quint64 first, qint64 ms) = 0;
    // Gives the consumer, in order, what was offered at `sinceMs` or later;
    // returns the number of the first packet given (`next`, the next to be
    // offered, when none). *whole: nothing offered since then was let go.
    virtual quint64 replay(qint64 sinceMs, quint64 next, ContentConsumer<T> *consumer, bool *whole) = 0;
    // The number of the oldest packet kept (any thread).
    virtual quint64 oldest() const = 0;
};
