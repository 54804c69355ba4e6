#pragma once

#include "acquisition/config/Config.h"

#include <QVector>

#include <functional>
#include <vector>

class ConfigDialogController;
class ConfigDialogModel;
class CustomProtocolEditor;
class GroupConfig;
class GuiConfig;
class QPushButton;
class QWidget;
class ValueSignAbsWidget;
class ValueWidget;
class VerticalScrollArea;

// What a custom protocol page needs of the settings dock.
struct CustomProtocolDock
{
    ConfigDialogModel *model = nullptr;
    ConfigDialogController *controller = nullptr;
    // The dock's list of the page's controls, filled in creation order.
    QVector<ValueSignAbsWidget *> *customProtocolWidgets = nullptr;
    // Appends a control to the dock's list of controls disabled while saving.
    std::function<void(QWidget *)> disableWhileSaving;
};

// The settings dock's side of the custom waveform protocol: the page of value
// controls that mirror the editor's boxes (built, registered, never shown) and
// the Apply that sends the protocol.
class CustomProtocolTab
{
public:
    enum Kind_t { NoKind, BaseKind, F20Kind, ReduxKind };

    // The dock's one kind: the first declared in the order base, F20, Redux.
    static Kind_t kindOf(const Config &config);
    // A new editor of the dock's kind, without parent; null without a custom protocol tab.
    static CustomProtocolEditor *createEditor(const Config &config);

    // Builds the page from the table of the dock's kind and links it to `editor`
    // (which must be of that kind); null without a custom protocol tab.
    static QWidget *createPage(const Config &config, CustomProtocolEditor *editor, const CustomProtocolDock &dock);
    // The page from one table; `valueIdx` gives a group's slot, or -1.
    static QWidget *createPage(const GuiConfig &table, const std::function<int(const GroupConfig *)> &valueIdx,
                               CustomProtocolEditor *editor, const CustomProtocolDock &dock);
    // The voltage-protocol tab's checkable "Custom protocol controls" button:
    // shows the editor window while checked and hides it otherwise.
    static QPushButton *createToggleButton(CustomProtocolEditor *editor);
    // A hidden scroll area, background Light, holding the page; never added to the tab widget.
    static VerticalScrollArea *hiddenArea(QWidget *page);

    // What Apply sends: the selector's records for the pattern 15, then each
    // custom control's records, in creation order.
    static std::vector<CONF_MASK> applyList(ValueWidget *selector, const QVector<ValueSignAbsWidget *> &controls);
    // Hands the list to the controller as the applied protocol. Without a
    // selector nothing is sent and a critical message is logged; returns false.
    static bool apply(ValueWidget *selector, const QVector<ValueSignAbsWidget *> &controls,
                      ConfigDialogController *controller);
};
