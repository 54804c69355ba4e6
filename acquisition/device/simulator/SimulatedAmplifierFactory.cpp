/*
 * Builds a simulated amplifier from a configuration file. The file must parse with status
 * "SUCCESS", and its first protocol record must have id 0 and a decodable layout. Two helpers
 * search the groups of the settings and voltage-protocol tabs. One derives a rate rule: which byte
 * and bits pick the sampling rate, with oversampling entries. The other derives a voltage rule:
 * which consecutive bits hold the holding voltage and how they are encoded. Either helper gives
 * back a default rule when the masks do not have the shape it reads. The amplifier then gets its
 * set-up, its base bytes and a neutral calibration memory.
 */
#include "acquisition/device/simulator/SimulatedAmplifierFactory.h"

#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigParser.h"
#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"
#include "acquisition/device/simulator/SimulatedSetup.h"

#include <algorithm>
#include <cmath>

namespace {
// Bit index of a mask that sets exactly one bit, else -1.
int singleBit(const CONF_MASK &m)
{
    // A mask qualifies only when orMask has exactly one bit set and the AND mask leaves every bit
    // alone. The test x & (x - 1) clears the lowest set bit, so a nonzero result means two or more
    // bits are set.
    if (m.orMask == 0 || (m.orMask & (m.orMask - 1)) != 0 || m.andMask != ~uint64_t(0))
        return -1;
    int b = 0;
    // This loop ends because orMask is known to be nonzero here.
    while (!((m.orMask >> b) & 1u))
        ++b;
    // orStart counts bytes, so the index is global. For example, orStart 2 with orMask 0x10 gives
    // 2 * 8 + 4 = 20.
    return static_cast<int>(m.orStart) * 8 + b;
}

bool isEmptyMask(const CONF_MASK &m)
{
    // An empty mask sets nothing and clears nothing; a choice with such a mask stands for the
    // value 0 in the rate table.
    return m.orMask == 0 && m.andMask == ~uint64_t(0);
}

// Groups of the settings tabs, then of the voltage-protocol tab.
QList<GroupConfig *> allGroups(const Config &c)
{
    QList<GroupConfig *> out;
    // The settings tabs are listed before the trial tabs, so the searches below find a
    // settings-tab group first.
    for (const GuiConfig *gui : {static_cast<const GuiConfig *>(c.getGuiConfig()),
                                 static_cast<const GuiConfig *>(c.getTrialConfig())})
        if (gui)
            for (const TabConfig *t : gui->tabs)
                out += t->groups;
    return out;
}

// The sampling-rate group (the radio group with fast-mode flags): each choice
// sets a value in one byte; the configuration's rates follow the choices.
SimulatedAmplifier::RateRule rateRuleOf(const Config &c)
{
    SimulatedAmplifier::RateRule rule;
    const QList<GroupConfig *> groups = allGroups(c);
    const GroupConfig *rates = nullptr;
    // Only the first radio group whose fast flags are given is used.
    for (const GroupConfig *g : groups)
        if (g->getType() == "radio" && g->fastFlags != GroupConfig::FlagsNotGiven) {
            rates = g;
            break;
        }
    if (!rates || c.samplingRates.isEmpty())
        return rule;
    int byte = -1;
    quint8 mask = 0;
    QMap<int, double> table;
    // Choices beyond the group's components, the configuration's rates or the mask slots are
    // ignored.
    const int n = std::min<int>(rates->componentCount, std::min<int>(c.samplingRates.size(), GroupConfig::MaskCount));
    for (int k = 0; k < n; ++k) {
        const CONF_MASK &m = rates->masks[static_cast<size_t>(k)];
        int value = 0;
        if (!isEmptyMask(m)) {
            // Every non-empty mask must be a pure OR of at most eight bits in the same byte as the
            // earlier masks; any other mask discards the whole rule.
            if (m.andMask != ~uint64_t(0) || m.orMask > 0xFF || (byte >= 0 && int(m.orStart) != byte))
                return SimulatedAmplifier::RateRule();
            byte = static_cast<int>(m.orStart);
            value = static_cast<int>(m.orMask);
        }
        // The rule's mask is the union of all choice values. For example, choices 0x00, 0x01 and
        // 0x02 give mask 0x03 and the table {0: rate 0, 1: rate 1, 2: rate 2}.
        mask |= static_cast<quint8>(value);
        // Two choices with the same value could not be told apart when read back, so the rule is
        // dropped.
        if (table.contains(value))
            return SimulatedAmplifier::RateRule();
        table.insert(value, c.samplingRates[k]);
    }
    // When every choice is empty, no byte selects the rate and the rule stays unset.
    if (byte < 0)
        return rule;
    rule.byte = byte;
    rule.mask = mask;
    rule.rates = table;
    // Choices whose bit is set in the inhibition flags ignore oversampling.
    for (int k = 0; k < n && k < 32; ++k)
        if (rates->oversamplingInhibition != GroupConfig::FlagsNotGiven && ((rates->oversamplingInhibition >> k) & 1u)) {
            const CONF_MASK &m = rates->masks[static_cast<size_t>(k)];
            // The key stored is the same value the rate table uses, so an inhibited empty choice
            // is recorded as 0.
            rule.inhibitedKeys << (isEmptyMask(m) ? 0 : static_cast<int>(m.orMask));
        }
    for (const GroupConfig *g : groups)
        for (const GcfOversamplingItem_t &o : g->oversamplingItems) {
            // Components that fall outside the mask slots are skipped rather than failing the
            // rule.
            if (o.component < 0 || o.component >= GroupConfig::MaskCount)
                continue;
            const CONF_MASK &m = g->masks[static_cast<size_t>(o.component)];
            // Only single-byte OR masks with a positive factor become oversampling entries; other
            // items are skipped silently.
            if (m.andMask != ~uint64_t(0) || m.orMask == 0 || m.orMask > 0xFF || o.factor <= 0)
                continue;
            rule.oversampling << SimulatedAmplifier::RateRule::Oversampling{static_cast<int>(m.orStart),
                                                                            static_cast<quint8>(m.orMask), o.factor};
        }
    return rule;
}

// The holding-voltage group (the value group marked as the applied voltage):
// one mask per bit, the bits consecutive.
SimulatedAmplifier::VoltageRule voltageRuleOf(const Config &c)
{
    // The first value group marked isVc decides the rule. If that group does not fit, the result
    // is the default rule even when a later group might fit.
    for (const GroupConfig *g : allGroups(c)) {
        if (g->getType() != "value" || !g->isVc)
            continue;
        const auto *v = static_cast<const ValueGroupConfig *>(g);
        if (v->numBits < 1 || v->numBits > 32 || !(v->step > 0))
            return {};
        // Mask i must set exactly bit first + i, so the field is read as one run of ascending
        // bits.
        const int first = singleBit(v->masks[0]);
        if (first < 0)
            return {};
        for (int i = 1; i < v->numBits; ++i)
            if (singleBit(v->masks[static_cast<size_t>(i)]) != first + i)
                return {};
        SimulatedAmplifier::VoltageRule r;
        r.firstBit = first;
        r.bits = v->numBits;
        if (c.vholdSignAbs) {
            if (v->minMultiplier != v->maxMultiplier)
                return {};               // a decade field: not read back
            // The magnitude needs ceil(log2(trunc(steps + 1))) bits. For example, min -100, max
            // 100 and step 1 give steps 100 and log2(101) ≈ 6.66, so 7 bits are needed; an 8-bit
            // field then leaves a spare bit.
            const double steps = std::max(std::abs(double(v->min)), std::abs(double(v->max))) / double(v->step);
            const int needed = static_cast<int>(std::ceil(std::log2(std::trunc(steps + 1))));
            // A sign bit is assumed when the range goes negative or the field has more bits than
            // the magnitude needs; otherwise there is nothing to read the sign from.
            const bool signBit = v->min < 0 || v->numBits > needed;
            if (!signBit)
                return {};
            r.encoding = SimulatedAmplifier::VoltageRule::SignMagnitude;
            // minMultiplier equals maxMultiplier at this point, so either one scales the step.
            r.mvPerStep = double(v->step) * v->minMultiplier;
        } else {
            r.encoding = SimulatedAmplifier::VoltageRule::OffsetBinary;
            r.mvPerStep = double(v->step);
            // zeroAt is the raw code that means 0 mV. For example, min -200 and step 2 give 100. A
            // positive minimum gives a negative code, so 0 mV is out of range and the rule is
            // dropped.
            r.zeroAt = std::llround(-double(v->min) / double(v->step));
            if (r.zeroAt < 0)
                return {};
        }
        return r;
    }
    return {};
}
}

namespace simulated {

std::shared_ptr<SimulatedAmplifier> amplifierForConfiguration(const QString &serial, const QString &path, QString *why)
{
    ConfigParser parser(path);
    std::unique_ptr<Config> c(parser.parse());
    // Any status other than "SUCCESS" becomes the reason, prefixed with the path.
    if (c->status != QLatin1String("SUCCESS")) {
        *why = path + ": " + c->status;
        return nullptr;
    }
    // Only the first protocol record describes the frame, and its id must be 0.
    const SimulatedAmplifier::Layout layout = SimulatedAmplifier::Layout::fromProtocol(c->protocols[0]);
    if (c->protocols[0].id != 0 || !layout.decodable()) {
        *why = path + ": the frame layout cannot be decoded";
        return nullptr;
    }
    const bool nanopore = c->header.contains("nanopore", Qt::CaseInsensitive);
    // The starting rate falls back to 10000 Hz when no rates are listed or when the first rate is
    // not positive.
    const double firstRate = c->samplingRates.isEmpty() ? 10000.0 : c->samplingRates.first();
    auto amp = std::make_shared<SimulatedAmplifier>(
        serial, layout, firstRate > 0 ? firstRate : 10000.0,
        nanopore ? SimulatedAmplifier::Kind::Nanopore : SimulatedAmplifier::Kind::PatchClamp);
    // Interface 0 maps to 'A'; any other value maps to 'B'.
    amp->setDataInterface(c->getDriver().ftdiInterface == 0 ? QLatin1Char('A') : QLatin1Char('B'));
    amp->setRateRule(rateRuleOf(*c));
    amp->setVoltageRule(voltageRuleOf(*c));
    // The rate rule, the voltage rule and the set-up are all installed before the base bytes are
    // applied.
    amp->attachSetup(std::make_shared<SimulatedSetup>(c.get(), layout, amp->kind()));
    const std::vector<unsigned char> base = c->copyBaseBytes();
    amp->applyConfigurationBytes(QByteArray(reinterpret_cast<const char *>(base.data()), static_cast<int>(base.size())));
    // Memory: gain 1, offset 0, and the placeholder voltage offsets.
    for (int ch = 0; ch < 4; ++ch)
        for (int g = 0; g < 2; ++g)
            for (int k = 0; k < 2; ++k)
                amp->setCalibrationPair(ch, g, k, 1.0f, 0.0f);
    // -1000 hundredths is -10 mV on channel 0, the same default that a description's vcoffsets=
    // starts from.
    amp->setVoltageOffsetHundredths(0, -1000);
    return amp;
}

} // namespace simulated
