/*
 * Walks a saved main-window state in the order its sections are written, and describes the first
 * thing that cannot be read. damage() checks the header, then the dock areas, any number of
 * floating dock groups, and the toolbar section, which must end the data. areaInfo recurses into
 * nested groups with a depth limit, and every count is bounded by the bytes left. Reader keeps one
 * position over the array, and each of its reads fails rather than pass the end.
 */
#include "common/widgets/WindowStateCheck.h"

#include <QtEndian>

namespace {

// Markers of the saved state, as the toolkit writes them.
constexpr quint32 VersionMarker = 0xff;
constexpr quint8 DockAreasMarker = 0xfd;
constexpr quint8 FloatingTabsMarker = 0xf9;
constexpr quint8 ToolBarsMarker = 0xfe;
constexpr quint8 ToolBarsMarkerEx = 0xfc;
constexpr quint8 SequenceMarker = 0xfc;
constexpr quint8 TabMarker = 0xfa;
constexpr quint8 WidgetMarker = 0xfb;
constexpr int AreaCount = 4;
// Far deeper than any window nests its docks; the toolkit reads each level recursively.
constexpr int MaxNesting = 32;

// Big-endian reads that fail instead of running past the end.
class Reader
{
public:
    explicit Reader(const QByteArray &b) : bytes(b) {}

    bool atEnd() const { return pos == bytes.size(); }
    int left() const { return bytes.size() - pos; }

    bool byte(quint8 *v)
    {
        if (left() < 1)
            return false;
        *v = static_cast<quint8>(bytes.at(pos++));
        return true;
    }
    bool int32(qint32 *v)
    {
        if (left() < 4)
            return false;
        *v = qFromBigEndian<qint32>(bytes.constData() + pos);
        pos += 4;
        return true;
    }
    bool ints(int n)
    {
        qint32 v;
        for (int i = 0; i < n; ++i)
            if (!int32(&v))
                return false;
        return true;
    }
    // A stream string: its length in bytes, all there and even, or the null marker.
    bool string()
    {
        qint32 n;
        if (!int32(&n))
            return false;
        // Read unsigned so -1 becomes the null marker and other negatives become huge and fail the
        // size check.
        const quint32 length = static_cast<quint32>(n);
        if (length == 0xffffffffu)
            return true;
        // The text is UTF-16, two bytes a character, so an odd byte count cannot be a string.
        if (length % 2 != 0 || length > static_cast<quint32>(left()))
            return false;
        pos += static_cast<int>(length);
        return true;
    }

private:
    // A reference, not a copy: the array must outlive the Reader.
    const QByteArray &bytes;
    int pos = 0;
};

// One dock area's tree: a sequence or tab group of docks and nested groups.
QString areaInfo(Reader &r, int depth)
{
    // Checked before any read, so damaged data cannot recurse without end.
    if (depth > MaxNesting)
        return QStringLiteral("dock groups nested too deep");
    quint8 marker;
    if (!r.byte(&marker) || (marker != TabMarker && marker != SequenceMarker))
        return QStringLiteral("a dock group without its marker");
    if (marker == TabMarker && !r.ints(1))
        return QStringLiteral("a tab group cut short");
    quint8 orientation;
    qint32 count;
    if (!r.byte(&orientation) || !r.int32(&count))
        return QStringLiteral("a dock group cut short");
    if (orientation != 1 && orientation != 2)
        return QStringLiteral("a dock group with orientation %1").arg(orientation);
    // Every item takes at least a marker and four numbers.
    if (count < 0 || count > r.left() / 17)
        return QStringLiteral("a dock group of %1 items").arg(count);
    for (qint32 i = 0; i < count; ++i) {
        quint8 item;
        if (!r.byte(&item))
            return QStringLiteral("a dock group cut short");
        // An entry is a name string, a flag byte and four numbers. A nested sequence is four
        // numbers and then a whole subgroup.
        if (item == WidgetMarker) {
            quint8 flags;
            if (!r.string() || !r.byte(&flags) || !r.ints(4))
                return QStringLiteral("a dock entry cut short");
        } else if (item == SequenceMarker) {
            if (!r.ints(4))
                return QStringLiteral("a dock group cut short");
            const QString why = areaInfo(r, depth + 1);
            if (!why.isEmpty())
                return why;
        } else {
            return QStringLiteral("a dock group item with marker %1").arg(item);
        }
    }
    return QString();
}

QString dockAreas(Reader &r)
{
    qint32 count;
    if (!r.int32(&count))
        return QStringLiteral("the dock areas cut short");
    if (count < 0 || count > AreaCount)
        return QStringLiteral("%1 dock areas").arg(count);
    for (qint32 i = 0; i < count; ++i) {
        qint32 area;
        if (!r.int32(&area) || !r.ints(2))
            return QStringLiteral("the dock areas cut short");
        if (area < 0 || area >= AreaCount)
            return QStringLiteral("dock area %1").arg(area);
        const QString why = areaInfo(r, 0);
        if (!why.isEmpty())
            return why;
    }
    // The central widget's size, then which area owns each corner.
    if (!r.ints(2))
        return QStringLiteral("the dock areas cut short");
    for (int c = 0; c < 4; ++c) {
        qint32 owner;
        if (!r.int32(&owner))
            return QStringLiteral("the dock corners cut short");
        // Only the single-bit values pass; 0 or a combination such as 3 is refused.
        if (owner != 1 && owner != 2 && owner != 4 && owner != 8)
            return QStringLiteral("a dock corner owned by area %1").arg(owner);
    }
    return QString();
}

QString toolBars(Reader &r, bool withGeometry)
{
    qint32 lines;
    if (!r.int32(&lines))
        return QStringLiteral("the toolbars cut short");
    // Each line needs at least its area and count, eight bytes.
    if (lines < 0 || lines > r.left() / 8)
        return QStringLiteral("%1 toolbar lines").arg(lines);
    for (qint32 l = 0; l < lines; ++l) {
        qint32 area, count;
        if (!r.int32(&area) || !r.int32(&count))
            return QStringLiteral("the toolbars cut short");
        if (area < 0 || area >= AreaCount)
            return QStringLiteral("toolbar area %1").arg(area);
        // Each entry takes at least 17 bytes: string length, shown byte and three numbers.
        if (count < 0 || count > r.left() / 17)
            return QStringLiteral("a toolbar line of %1 items").arg(count);
        for (qint32 i = 0; i < count; ++i) {
            quint8 shown;
            // The extended marker adds a fourth number to each entry.
            if (!r.string() || !r.byte(&shown) || !r.ints(withGeometry ? 4 : 3))
                return QStringLiteral("a toolbar entry cut short");
        }
    }
    return QString();
}

} // namespace

namespace windowstate {

QString damage(const QByteArray &state, int version)
{
    Reader r(state);
    qint32 marker = 0, stored = 0;
    if (!r.int32(&marker) || !r.int32(&stored))
        return QStringLiteral("%1 bytes, too short for a window state").arg(state.size());
    // An 8-byte array with the right marker and version passes this, then fails at the missing
    // dock areas byte.
    if (static_cast<quint32>(marker) != VersionMarker)
        return QStringLiteral("not a window state");
    if (stored != version)
        return QStringLiteral("window state of version %1, not %2").arg(stored).arg(version);
    // As a window writes it: its dock areas, any floating dock groups, its toolbars.
    quint8 section = 0;
    if (!r.byte(&section) || section != DockAreasMarker)
        return QStringLiteral("a window state without its dock areas");
    QString why = dockAreas(r);
    // Floating groups may repeat; the first toolbar section ends the walk and returns directly.
    while (why.isEmpty()) {
        if (!r.byte(&section))
            return QStringLiteral("a window state without its toolbars");
        if (section == FloatingTabsMarker) {
            why = r.ints(4) ? areaInfo(r, 0) : QStringLiteral("a floating dock group cut short");
        } else if (section == ToolBarsMarker || section == ToolBarsMarkerEx) {
            why = toolBars(r, section == ToolBarsMarkerEx);
            // Bytes left over count as damage, even when everything before them parses.
            if (why.isEmpty() && !r.atEnd())
                why = QStringLiteral("%1 bytes after the toolbars").arg(r.left());
            return why;
        } else {
            return QStringLiteral("a window state section with marker %1").arg(section);
        }
    }
    // Reached only after the dock areas or a floating group failed.
    return why;
}

bool hasHeader(const QByteArray &state, int version)
{
    Reader r(state);
    qint32 marker = 0, stored = 0;
    // Checks only the first eight bytes and gives no reason, unlike damage().
    return r.int32(&marker) && r.int32(&stored) && static_cast<quint32>(marker) == VersionMarker && stored == version;
}

} // namespace windowstate
