/*
 * Creates one PlotMarker per stored marker when constructed, keeps on/off flags per marker type
 * and per channel, and leaves picking and highlighting to a MarkerPicker that reads the same
 * marker map. Each filter call rewrites its flags and then calls UpdateMarkerStatus. That method
 * recomputes every drawn marker's visibility from its type flag, its channel flag and the global
 * switch, drops a highlight whose marker became hidden, and replots.
 */
#include "analysis/views/PlotMarkerManager.h"

#include "analysis/files/Marker.h"
#include "analysis/files/MarkerStore.h"
#include "analysis/views/MarkerPicker.h"
#include "analysis/views/PlotMarker.h"

#include <algorithm>
#include <qwt_plot.h>

namespace {

// Filter keys that stand for every type and every channel; they equal the header's default
// arguments.
constexpr int AllTypes = 10;
constexpr int AllChannels = 0;

// One filter's flags: the matching keys (all of them for `all`) become
// `visible`; with hideOther the others are hidden.
void applyFilter(QMap<int, bool> &flags, bool visible, bool hideOther, int key, int all)
{
    for (auto it = flags.begin(); it != flags.end(); ++it) {
        // With key 3 and hideOther set, key 3 becomes `visible` and every other key false; without
        // hideOther only key 3 changes.
        const bool match = it.key() == key || key == all;
        if (hideOther)
            it.value() = match && visible;
        else if (match)
            it.value() = visible;
    }
}

} // namespace

PlotMarkerManager::PlotMarkerManager(QwtPlot *plot, MarkerStore *store)
    : IPlotMarkerManager(plot), store(store), plot(plot), markersLoaded(store != nullptr)
{
    if (store) {
        for (Marker *marker : store->GetAllMarker()) {
            auto *drawn = new PlotMarker(marker->ToStringBase());
            drawn->setValue(timeOf(marker), 0);
            drawn->attach(plot);
            plotMarkers.insert(marker, drawn);
            // Flags exist only for types and channels found here, and each starts true, so every
            // marker shows at first.
            if (!typeVisible.contains(marker->GetType()))
                typeVisible.insert(marker->GetType(), true);
            if (!channelVisible.contains(marker->GetChannel()))
                channelVisible.insert(marker->GetChannel(), true);
        }
    }
    // The picker must exist before UpdateMarkerStatus, which asks it for the highlighted marker.
    picker = new MarkerPicker(this, plot, &plotMarkers);
    connect(picker, &MarkerPicker::SelectedMarker, this, &IPlotMarkerManager::SelectedMarker);
    UpdateMarkerStatus();
}

double PlotMarkerManager::timeOf(const Marker *marker)
{
    return marker->GetRelativeSeconds();
}

QList<Marker *> PlotMarkerManager::GetMarkers(bool visible, bool hidden)
{
    QList<Marker *> out;
    for (auto it = plotMarkers.cbegin(); it != plotMarkers.cend(); ++it)
        if (it.value()->isVisible() ? visible : hidden)
            out << it.key();
    // Markers at the same time keep the map's order.
    std::stable_sort(out.begin(), out.end(), [](const Marker *a, const Marker *b) { return timeOf(a) < timeOf(b); });
    return out;
}

Marker *PlotMarkerManager::GetHighlightedMarker()
{
    return picker->GetHighlightedMarker();
}

void PlotMarkerManager::HighlightSingleType(Marker_t type)
{
    // Passing AllTypes turns every type on; any other type turns all the rest off.
    for (auto it = typeVisible.begin(); it != typeVisible.end(); ++it)
        it.value() = type == AllTypes || it.key() == type;
    UpdateMarkerStatus();
}

void PlotMarkerManager::SetVisibilityForType(bool visible, bool hide_other, Marker_t type)
{
    filteredType = type;
    applyFilter(typeVisible, visible, hide_other, type, AllTypes);
    UpdateMarkerStatus();
}

void PlotMarkerManager::SetVisibilityForChannel(bool visible, bool hide_other, int channel)
{
    filteredChannel = channel;
    applyFilter(channelVisible, visible, hide_other, channel, AllChannels);
    UpdateMarkerStatus();
}

void PlotMarkerManager::SetGlobalVisibility(bool visibility)
{
    globalVisible = visibility;
    UpdateMarkerStatus();
}

void PlotMarkerManager::OnMarkerSelected(Marker *marker)
{
    picker->SelectMarker(marker);
}

void PlotMarkerManager::UpdateMarkerStatus()
{
    for (auto it = plotMarkers.cbegin(); it != plotMarkers.cend(); ++it) {
        const Marker *marker = it.key();
        // A type or channel without a flag counts as hidden.
        it.value()->setVisible(typeVisible.value(marker->GetType(), false) &&
                               channelVisible.value(marker->GetChannel(), false) && globalVisible);
    }
    Marker *highlighted = picker->GetHighlightedMarker();
    if (highlighted && !plotMarkers.value(highlighted)->isVisible())
        picker->ResetHighlightedMarker(true);
    plot->replot();
}
