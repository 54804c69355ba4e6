#pragma once

class IMarkerNavBar;
class IPlotMarkerManager;

// What the marker panes see of the main window: the selected recording
// view's marker drawing, and the panes themselves.
class IMainWindow
{
public:
    // Null while no recording view is selected.
    virtual IPlotMarkerManager *GetMarkerManager() = 0;
    virtual IMarkerNavBar *GetMarkerNavBar() = 0;
};
