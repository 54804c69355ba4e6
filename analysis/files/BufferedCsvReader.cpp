#include "analysis/files/BufferedCsvReader.h"

#include <charconv>
#include <cstring>

namespace {

constexpr qint64 ChunkBytes = 1 << 20;

// Lines of a file from a byte offset on, with where each begins. A line longer
// than the cap is cut there (a row needs only its first fields), so no line
// can make the scan hold the file in memory.
class LineScanner
{
public:
    LineScanner(QFile &file, qint64 from, int cap) : file(file), cap(cap), position(from)
    {
        atEnd = !file.seek(from);
    }

    // The next line without its end ("\n", "\r\n"); false when the file ends.
    // A last line without its line end is no line: a writer killed or stopped
    // by a full disk inside it left only a part of it.
    bool next(const char **line, int *length, qint64 *start)
    {
        carry.clear();
        *start = position;
        for (;;) {
            if (at >= chunk.size() && (atEnd || !refill()))
                return false;
            const char *begin = chunk.constData() + at;
            const int left = chunk.size() - at;
            const char *end = static_cast<const char *>(std::memchr(begin, '\n', size_t(left)));
            const int n = end ? int(end - begin) : left;
            const int room = cap - carry.size();
            carry.append(begin, qMin(n, room));
            at += n;
            position += n;
            if (end) {
                ++at;
                ++position;
                return finish(line, length);
            }
        }
    }

private:
    bool refill()
    {
        chunk = file.read(ChunkBytes);
        at = 0;
        if (chunk.isEmpty()) {
            atEnd = true;
            return false;
        }
        return true;
    }

    bool finish(const char **line, int *length)
    {
        if (carry.endsWith('\r'))
            carry.chop(1);
        *line = carry.constData();
        *length = carry.size();
        return true;
    }

    QFile &file;
    const int cap;
    qint64 position;
    QByteArray chunk;
    int at = 0;
    bool atEnd = false;
    QByteArray carry;
};

// Room for a row of the widest recording with long numbers.
int lineCap(int columns)
{
    return 4096 + columns * 64;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

float parseField(const char *begin, const char *end)
{
    while (begin < end && isBlank(*begin))
        ++begin;
    while (end > begin && isBlank(end[-1]))
        --end;
    if (begin < end && *begin == '+')
        ++begin;
    float value = 0;
    const std::from_chars_result r = std::from_chars(begin, end, value);
    return r.ec == std::errc() && r.ptr == end ? value : 0.0f;
}

} // namespace

BufferedCsvReader::BufferedCsvReader(QFile *f, int c) : DataReader(f, c)
{
    setWindowRows(WindowRows);
    long long rows = 0;
    LineScanner scan(*file, 0, lineCap(columns));
    const char *line;
    int length;
    qint64 start;
    while (scan.next(&line, &length, &start)) {
        if (isTitle(line, length))
            continue;
        if (rows % WindowRows == 0)
            windowStarts.append(start);
        ++rows;
    }
    setRows(rows);
}

bool BufferedCsvReader::isTitle(const char *line, int length)
{
    static const char voltageTitle[] = "voltage channel";
    const int titleLength = int(sizeof voltageTitle) - 1;
    if (length > 0 && line[0] == 'c')
        return true;
    return length >= titleLength && std::memcmp(line, voltageTitle, size_t(titleLength)) == 0;
}

void BufferedCsvReader::parseRow(const char *line, int length, int columns, float *out)
{
    const char *p = line;
    const char *end = line + length;
    bool more = true; // a field begins at p
    for (int j = 0; j < columns; ++j) {
        if (!more) {
            out[j] = 0;
            continue;
        }
        const char *comma = static_cast<const char *>(std::memchr(p, ',', size_t(end - p)));
        const char *fieldEnd = comma ? comma : end;
        out[j] = parseField(p, fieldEnd);
        more = comma != nullptr;
        if (more)
            p = comma + 1;
    }
}

int BufferedCsvReader::loadBuffer(long long firstRow, int rows, float *out)
{
    const long long window = firstRow / WindowRows;
    if (window >= windowStarts.size())
        return 0;
    LineScanner scan(*file, windowStarts.at(int(window)), lineCap(columns));
    // Windows begin at multiples of WindowRows; a read may begin inside one.
    long long skip = firstRow - window * WindowRows;
    int got = 0;
    const char *line;
    int length;
    qint64 start;
    while (got < rows && scan.next(&line, &length, &start)) {
        if (isTitle(line, length))
            continue;
        if (skip > 0) {
            --skip;
            continue;
        }
        parseRow(line, length, columns, out + qint64(got) * columns);
        ++got;
    }
    return got;
}
