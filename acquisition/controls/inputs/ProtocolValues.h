#pragma once

#include <QList>
#include <QMap>

class ValueWidget;

// The value each voltage-protocol parameter holds for each protocol, and the
// selector whose value is the protocol shown. The protocol tab fills it, a
// parameter's control records its changes here, the tab's commands read it;
// none of them needs the dock for that.
class ProtocolValues
{
public:
    // Starts over without parameters; each one added later gets `protocolCount`
    // values. The selector may be none (protocol 0 only, nothing recorded).
    void reset(ValueWidget *selector, int protocolCount);
    ValueWidget *getSelector() const { return selector; }

    // Stores `value` as w's value for every protocol.
    void add(ValueWidget *w, double value);
    QList<ValueWidget *> parameters() const { return values.keys(); }

    bool contains(ValueWidget *w, int protocol) const;
    // 0 when w is none, not stored, or has no such protocol.
    double get(ValueWidget *w, int protocol) const;
    // Nothing when w is not stored or has no such protocol.
    void set(ValueWidget *w, int protocol, double value);
    // Every protocol's value of w becomes `value`.
    void fill(ValueWidget *w, double value);

private:
    ValueWidget *selector = nullptr;
    int protocolCount = 1;
    QMap<ValueWidget *, QList<double>> values;
};
