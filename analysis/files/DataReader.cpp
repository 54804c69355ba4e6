#include "analysis/files/DataReader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

struct DataReaderWindow
{
    quint64 reader = 0;
    long long firstRow = 0;
    int rows = 0; // rows the window stands for, those past a short read zeroed
    quint64 used = 0;
    std::vector<float> values;
};

namespace {

std::atomic<quint64> nextReaderId{1};

// The windows one thread keeps, of the readers it read last. Bounded, so that
// windows of readers deleted meanwhile do not pile up.
class WindowCache
{
public:
    static constexpr std::size_t MaxWindows = 32;
    static constexpr std::size_t MaxBytes = std::size_t(64) << 20;

    DataReaderWindow *find(quint64 reader)
    {
        if (last && last->reader == reader)
            return last;
        for (const auto &window : windows) {
            if (window->reader == reader) {
                window->used = ++clock;
                last = window.get();
                return last;
            }
        }
        return nullptr;
    }

    DataReaderWindow *add(quint64 reader, std::size_t floats)
    {
        windows.push_back(std::make_unique<DataReaderWindow>());
        DataReaderWindow *window = windows.back().get();
        window->reader = reader;
        window->used = ++clock;
        window->values.assign(floats, 0.0f);
        bytes += floats * sizeof(float);
        last = window;
        // The least recently used go first, never the new one.
        while (windows.size() > 1 && (windows.size() > MaxWindows || bytes > MaxBytes)) {
            const auto oldest = std::min_element(windows.begin(), windows.end() - 1,
                                                 [](const auto &a, const auto &b) { return a->used < b->used; });
            bytes -= (*oldest)->values.size() * sizeof(float);
            windows.erase(oldest);
        }
        return window;
    }

    void clear()
    {
        windows.clear();
        windows.shrink_to_fit();
        last = nullptr;
        bytes = 0;
    }

private:
    std::vector<std::unique_ptr<DataReaderWindow>> windows;
    DataReaderWindow *last = nullptr; // the one read last: most reads stay in it
    std::size_t bytes = 0;
    quint64 clock = 0;
};

thread_local WindowCache windowCache;

} // namespace

void DataReader::releaseThreadWindows()
{
    windowCache.clear();
}

DataReader::DataReader(QFile *f, int c) : file(f), columns(c < 1 ? 1 : c), isOk(c >= 1), id(nextReaderId++)
{
}

DataReader::~DataReader()
{
    if (file && file->isOpen())
        file->close();
}

const DataReaderWindow &DataReader::windowFor(long long row)
{
    DataReaderWindow *window = windowCache.find(id);
    if (!window) {
        // Made at the first read, never larger than the file.
        const long long windowFloats = std::min<long long>(windowRows, rows) * columns;
        window = windowCache.add(id, std::size_t(windowFloats));
        window->rows = 0;
    }
    if (window->rows > 0 && row >= window->firstRow && row < window->firstRow + window->rows)
        return *window;
    const long long first = row - row % windowRows;
    const int count = int(std::min<long long>(windowRows, rows - first));
    int arrived = 0;
    {
        std::lock_guard<std::mutex> lock(fileLock);
        arrived = std::clamp(loadBuffer(first, count, window->values.data()), 0, count);
    }
    // A short read (the file shrank, a count beyond the data) leaves zeros, never the last window's values.
    std::fill(window->values.begin() + std::ptrdiff_t(arrived) * columns,
              window->values.begin() + std::ptrdiff_t(count) * columns, 0.0f);
    window->firstRow = first;
    window->rows = count;
    return *window;
}

float DataReader::getFloatAt(long long row, int column)
{
    if (row < 0 || row >= rows || column < 0 || column >= columns)
        return 0;
    const DataReaderWindow &w = windowFor(row);
    return w.values[std::size_t((row - w.firstRow) * columns + column)];
}

void DataReader::readRows(long long row, int count, float *out)
{
    readColumn(row, count, -1, out, columns);
}

void DataReader::readColumn(long long row, int count, int column, float *out, int stride)
{
    const bool allColumns = column < 0;
    if (!allColumns && column >= columns) {
        for (int k = 0; k < count; ++k)
            out[std::ptrdiff_t(k) * stride] = 0;
        return;
    }
    for (int k = 0; k < count;) {
        const long long r = row + k;
        if (r < 0 || r >= rows) {
            // Before the file (or past it): zeros up to where the file starts, or to the end.
            const int n = r < 0 ? int(std::min<long long>(count - k, -r)) : count - k;
            for (int i = 0; i < n; ++i) {
                if (allColumns)
                    std::fill_n(out + std::ptrdiff_t(k + i) * stride, columns, 0.0f);
                else
                    out[std::ptrdiff_t(k + i) * stride] = 0;
            }
            k += n;
            continue;
        }
        const DataReaderWindow &w = windowFor(r);
        const int n = int(std::min<long long>(count - k, w.firstRow + w.rows - r));
        const float *from = w.values.data() + (r - w.firstRow) * columns;
        if (allColumns) {
            std::memcpy(out + std::ptrdiff_t(k) * columns, from, std::size_t(n) * columns * sizeof(float));
        } else {
            float *to = out + std::ptrdiff_t(k) * stride;
            for (int i = 0; i < n; ++i)
                to[std::ptrdiff_t(i) * stride] = from[std::ptrdiff_t(i) * columns + column];
        }
        k += n;
    }
}
