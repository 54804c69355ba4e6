#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstring>
#include <type_traits>

// A typed field of a little-endian record: its byte offset and, through T, its width.
template <typename T>
struct AbfField {
    int offset;
};

// A run of characters inside a record (signature, GUID, tag comment).
struct AbfBytes {
    int offset;
    int length;
};

// A read-only view of a fixed-size record. Values are decoded little-endian at their offsets, so
// the in-memory layout never depends on the compiler's struct padding or the host's byte order.
// A field that does not fit inside the record reads as 0.
class AbfConstRecord
{
public:
    AbfConstRecord() = default;
    AbfConstRecord(const char *bytes, int size) : m_bytes(bytes), m_size(bytes ? size : 0) {}

    int size() const { return m_size; }
    const char *constData() const { return m_bytes; }

    template <typename T>
    T get(AbfField<T> f) const
    {
        static_assert(std::is_arithmetic_v<T>, "numeric fields only");
        if (!fits(f.offset, int(sizeof(T))))
            return T();
        if constexpr (std::is_floating_point_v<T>) {
            static_assert(sizeof(T) == 4, "single precision only");
            const quint32 bits = qFromLittleEndian<quint32>(m_bytes + f.offset);
            T v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        } else {
            return qFromLittleEndian<T>(m_bytes + f.offset);
        }
    }

    QByteArray get(AbfBytes f) const
    {
        return fits(f.offset, f.length) ? QByteArray(m_bytes + f.offset, f.length) : QByteArray();
    }

protected:
    bool fits(int offset, int length) const { return offset >= 0 && length >= 0 && offset <= m_size - length; }

    const char *m_bytes = nullptr;
    int m_size = 0;
};

// A writable view of a record held elsewhere (an ABF store or a caller's tag array).
// Writes that would leave the record are ignored.
class AbfRecord : public AbfConstRecord
{
public:
    AbfRecord() = default;
    AbfRecord(char *bytes, int size) : AbfConstRecord(bytes, size) {}

    char *data() const { return const_cast<char *>(m_bytes); }

    template <typename T>
    void set(AbfField<T> f, T value) const
    {
        static_assert(std::is_arithmetic_v<T>, "numeric fields only");
        if (!fits(f.offset, int(sizeof(T))))
            return;
        if constexpr (std::is_floating_point_v<T>) {
            static_assert(sizeof(T) == 4, "single precision only");
            quint32 bits;
            std::memcpy(&bits, &value, sizeof bits);
            qToLittleEndian<quint32>(bits, data() + f.offset);
        } else {
            qToLittleEndian<T>(value, data() + f.offset);
        }
    }

    // Copies at most the field's length; bytes of the field beyond the value keep what they held.
    void set(AbfBytes f, const QByteArray &value) const
    {
        if (fits(f.offset, f.length))
            std::memcpy(data() + f.offset, value.constData(), size_t(qMin(f.length, value.size())));
    }

    void clear() const
    {
        if (m_size > 0)
            std::memset(data(), 0, size_t(m_size));
    }
};
