/*
 * Keeps one list of values per parameter widget, sized to the protocol count given at the last
 * reset. Lookups check both the widget and the protocol index, so reads of unknown entries give 0
 * and writes to them do nothing.
 */
#include "acquisition/controls/inputs/ProtocolValues.h"

void ProtocolValues::reset(ValueWidget *s, int count)
{
    selector = s;
    protocolCount = count;
    values.clear();
}

void ProtocolValues::add(ValueWidget *w, double value)
{
    // operator[] inserts a missing widget; adding one again overwrites all its values.
    QList<double> &stored = values[w];
    stored.clear();
    for (int p = 0; p < protocolCount; ++p)
        stored.append(value);
}

bool ProtocolValues::contains(ValueWidget *w, int protocol) const
{
    const auto it = values.constFind(w);
    return it != values.constEnd() && protocol >= 0 && protocol < it->size();
}

double ProtocolValues::get(ValueWidget *w, int protocol) const
{
    const auto it = values.constFind(w);
    return it != values.constEnd() && protocol >= 0 && protocol < it->size() ? it->at(protocol) : 0.0;
}

void ProtocolValues::set(ValueWidget *w, int protocol, double value)
{
    if (contains(w, protocol))
        values[w][protocol] = value;
}

void ProtocolValues::fill(ValueWidget *w, double value)
{
    // fill never inserts a widget that was not added before.
    const auto it = values.find(w);
    if (it == values.end())
        return;
    for (double &stored : *it)
        stored = value;
}
