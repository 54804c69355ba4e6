#pragma once

#include "common/pipeline/ProducerConsumerManager.h"

#include <QList>
#include <QMetaObject>
#include <QObject>

#include <memory>

class BitRateCalculator;
class Config;
class ConfigDialog;
class ConfigDialogModel;
class Device;
class LabBook;
class LabBookView;
class LinkLossDialog;
class PlotTab;
class QDockWidget;
class QShortcut;
class QThread;
class QWidget;
class RealTimePlotModel;
class SimulatedTemperatureController;
class StatisticsView;
class TemperatureWidget;
class TemperatureWidgetController;
class AnalysisTab;

// What one connection of a device built. The device and its configuration are
// the ones connected: every handler of the connection and its teardown use
// these, never the device list's selection, which may have moved on (a device
// removed while connected). The window deletes the objects; the bit-rate
// meter and the display model belong to the manager.
struct DeviceConnection {
    quint64 serial = 0;
    // Context of the connection's timers and handlers: they end with it.
    std::unique_ptr<QObject> scope = std::make_unique<QObject>();
    DeviceManager *manager = nullptr;
    Device *device = nullptr;
    Config *config = nullptr;

    LinkLossDialog *lossDialog = nullptr;
    // Set while the link-loss dialog runs modally in the connection-lost handler.
    bool lossDialogRunning = false;
    // A loss that came during a stop: its dialog runs once the stop is over,
    // unless the link was back and counted down by then.
    bool lossDialogPending = false;

    BitRateCalculator *meter = nullptr;
    RealTimePlotModel *plotModel = nullptr;
    ConfigDialogModel *settingsModel = nullptr;
    ConfigDialog *settingsDock = nullptr;
    PlotTab *plotTab = nullptr;
    QWidget *automaticControllerView = nullptr;
    QDockWidget *automaticControllerDock = nullptr;
    QWidget *membraneMonitorView = nullptr;
    QDockWidget *membraneMonitorDock = nullptr;
    AnalysisTab *analysisTab = nullptr;
    QDockWidget *statisticsDock = nullptr;
    StatisticsView *statisticsView = nullptr;
    TemperatureWidget *temperatureWidget = nullptr;
    TemperatureWidgetController *temperatureController = nullptr;
    QThread *temperatureThread = nullptr;
    // Answers in place of a temperature controller when none is plugged.
    SimulatedTemperatureController *temperatureStandIn = nullptr;
    LabBook *labBook = nullptr;
    QDockWidget *labBookDock = nullptr;
    LabBookView *labBookView = nullptr;

    // Connections to objects that outlive the connection (device, its
    // configuration, the window's actions and signals), undone at teardown.
    QList<QMetaObject::Connection> outliving;
};
