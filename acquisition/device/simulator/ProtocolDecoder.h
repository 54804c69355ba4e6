#pragma once

#include "acquisition/config/Config.h"
#include "acquisition/controls/encodings/CustomWaveform.h"

#include <QByteArray>

#include <memory>
#include <vector>

class GroupConfig;
class ValueManager;
struct Waveform;

// What the simulated amplifier reads back from the configuration bytes it
// receives: the apply strobe, the protocol number and every protocol
// parameter, each through its own value group (mask per bit, encoding,
// multipliers). Built from the simulator's own parse of the configuration;
// only the encodings' arithmetic is shared with the controls.
class ProtocolDecoder
{
public:
    enum CustomKind { NoCustom, BaseCustom, F20Custom, ReduxCustom };
    // The selector pattern the custom protocol is applied with.
    static constexpr uint32_t CustomPattern = 15;

    struct Reading {
        bool strobe = false;
        uint32_t selectorIndex = 0;
        double protocol = 0;                // as the selector encodes it
        std::vector<double> parameters;     // p0, p1, ... as the rules number them
        std::vector<double> custom;         // by custom-protocol slot
    };

    explicit ProtocolDecoder(const Config &config);
    ~ProtocolDecoder();
    ProtocolDecoder(const ProtocolDecoder &) = delete;
    ProtocolDecoder &operator=(const ProtocolDecoder &) = delete;

    Reading read(const QByteArray &bytes) const;
    // The parameters' default values (what the amplifier holds at power-up).
    Reading defaults() const;

    bool hasSelector() const { return selector != nullptr; }
    int parameterCount() const { return int(parameters.size()); }
    // The holding-voltage parameter's number, or -1.
    int holdingParameter() const { return holding; }
    // Without an apply strobe in the configuration every write applies.
    bool hasStrobe() const { return strobeKind != NoStrobe; }

    CustomKind customKind() const { return custom; }
    bool isCustom(const Reading &r) const;
    CustomWaveform::Parameters_t customRecord(const Reading &r) const;
    Waveform customWaveform(const Reading &r) const;

private:
    struct Field;
    enum StrobeKind { NoStrobe, StrobeSets, StrobeClears };

    std::unique_ptr<Field> makeField(const GroupConfig *group, bool offsetBinary, const QString &what) const;
    static uint32_t indexIn(const Field &f, const QByteArray &bytes);
    static double readField(const Field &f, const QByteArray &bytes);
    bool strobeIn(const QByteArray &bytes) const;

    int byteCount = 0;
    std::unique_ptr<Field> selector;
    std::vector<std::unique_ptr<Field>> parameters;
    std::vector<std::unique_ptr<Field>> customSlots;
    int holding = -1;
    CustomKind custom = NoCustom;
    int segments = 0;
    int pulses = 0;
    StrobeKind strobeKind = NoStrobe;
    CONF_MASK strobe;
};
