#pragma once

#include "acquisition/config/Config.h"
#include "acquisition/controls/protocols/ApplyInterface.h"

#include <QDockWidget>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QVector>

#include <vector>

class ButtonWithImage;
class ConfigDialogController;
class ConfigDialogModel;
class CustomProtocolEditor;
class GroupConfig;
class QAbstractButton;
class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class RadioWidget;
class TrialManager;
class ValueGroupConfig;
class ValueSignAbsWidget;
class ValueWidget;
struct GcfConstantItem_t;

// The "Settings" dock of a connected device: one tab per tab of the
// configuration's GUI description, one section per control group, one control
// per component, every control registered with the settings model; then the
// "Voltage Protocols" tab. Construction order decides what the amplifier
// receives first, so configure() follows a fixed sequence.
class ConfigDialog : public QDockWidget, public ApplyInterface
{
    Q_OBJECT

public:
    static constexpr int AnimationDuration = 100;
    static constexpr int ResetPulseMs = 200;
    // Protocol files are a few lines; anything larger is not one.
    static constexpr qint64 MaxTrialFileBytes = 64 * 1024;

    explicit ConfigDialog(ConfigDialogModel *model);
    ~ConfigDialog() override;

    // Builds the dock and applies the shown protocol once. Call once.
    void configure();
    // Builds the tab widget (called by configure()).
    QWidget *getDockedWidget();
    ConfigDialogModel *getModel() const { return model; }

    // Value of `w` stored for `protocol` (the model's protocol values); 0 when w is none or unknown.
    double getParamStatus(ValueWidget *w, int protocol) const;
    void setParamStatus(ValueWidget *w, int protocol, double value);
    // The error label's text: the rule the shown parameters break, or empty.
    QString checkProtocol() override;
    ConfigDialog *settingsDock() override { return this; }

    // Tag operations, run on a component's control right after it is registered.
    void findConstantControlsByCtrl(GroupConfig *group, QWidget *control, int component);
    void findDelegatesByCtrl(GroupConfig *group, QWidget *control, int component);
    void findVcCapByCtrl(GroupConfig *group, QWidget *control, int component);
    void findOversamplingByCtrl(GroupConfig *group, QWidget *control, int component);
    void findCompensatingByCtrl(GroupConfig *group, QWidget *control, int component);
    void findCompensationResetByCtrl(GroupConfig *group, QWidget *control, int component);
    void findResetByCtrl(GroupConfig *group, QWidget *control, int component);
    void findInsertionByCtrl(GroupConfig *group, QWidget *control, int component);

    // The voltage-protocol tab (called once by getDockedWidget()).
    QWidget *createTrialTab();
    // Tells the user why the protocol tab refuses to apply.
    void trialTabDisabledMsgBox();

    ConfigDialogController *getController() const { return controller; }
    TrialManager *getTrialManager() const { return trialManager; }
    QTabWidget *getTabWidget() const { return tabWidget; }
    QWidget *getTrialTab() const { return trialTab; }
    ValueWidget *getProtocolSelector() const { return protocolSelector; }
    ValueWidget *getHoldingVoltageControl() const { return holdingVoltage; }
    QPushButton *getHoldingVoltageLock() const { return holdingVoltageLock; }
    QList<ValueWidget *> getProtocolParameters() const { return protocolParameters; }
    QMap<QString, ValueWidget *> getConstantParameters() const { return constantParameters; }
    QMap<QString, GcfConstantItem_t *> getConstantControls() const { return constantControls; }
    QList<QAbstractButton *> getRangeChoices() const { return rangeChoices; }
    QList<RadioWidget *> getSamplingRateChoices() const { return samplingRateChoices; }
    QList<QWidget *> getDisabledWhileSaving() const { return disabledWhileSaving; }
    QAbstractButton *getResetControl() const { return resetControl; }
    bool hasInsertionPulse() const { return insertionPulse; }
    CurrentRange_t getCurrentRange() const { return currentRange; }
    QString getTrialTabDisabledReason() const { return trialTabDisabledReason; }
    ButtonWithImage *getPictureButton() const { return pictureButton; }
    QLabel *getPictureLabel() const { return pictureLabel; }
    QDialog *getPicturePopup() const { return picturePopup; }
    QLabel *getErrorLabel() const { return errorLabel; }
    // The custom protocol editor of the configuration's kind, or none; owned by the dock.
    CustomProtocolEditor *getCustomProtocolManager() const { return customProtocolManager; }
    QVector<ValueSignAbsWidget *> getCustomProtocolWidgets() const { return customProtocolWidgets; }
    // The protocol tab's buttons, by their text ("Apply", "Clear", "Load", "Save", "Default").
    QPushButton *getTrialButton(const QString &text) const { return trialButtons.value(text); }

signals:
    // Connected to the controller's parameter check; the dock calls the controller directly.
    void onTrialParamsChanged(int protocol, std::vector<double> params);
    void oversamplingChanged(double factor);
    // A compensation control was clicked; its code is a channel number counted from 1.
    void compensationChecked(int code);
    void compensationResetChecked();
    void setTrigger(double level);
    void hideOffedChannels();
    void insertionPulseClicked();
    void openVcCap(bool open);
    void samplingRateChanged(double rate, bool oversamplingInhibited);
    void zapRequest();

public slots:
    // Applies the protocol the selector shows, after the rule check.
    void trialApplyClicked() override;
    // Sends the composed custom protocol (the editor's Apply).
    virtual void customProtocolApplyClicked();
    void onOpenVcCap(bool value);
    void connectConstantTabs();
    void applyTrial();
    void setTriggerRequest();
    void hideOffedChannelsRequest();
    void insertionPulseRequest();
    void protocol0_Shortkey();
    void protocol1_Shortkey();
    void protocol2_Shortkey();
    void protocol3_Shortkey();
    void protocol4_Shortkey();
    void protocol5_Shortkey();
    void protocol6_Shortkey();
    void protocol7_Shortkey();
    void protocol8_Shortkey();
    void protocol9_Shortkey();
    void vholdIncBy10();
    void vholdDecBy10();
    void onButtonDelegateRequest(QPushButton *button);
    void onEnableTrialTab();
    void onDisableTrialTab(QString msg);
    void onRangeChanged(CurrentRange_t range);
    // Shows protocol `value`: its picture, its parameters, their stored values.
    void changeImage(double value);
    // Checks the shown protocol's parameters against its rules.
    void trialsParamChange(double value);
    void dockLocationChanged(Qt::DockWidgetArea area);

    // Dock commands and files (ConfigDialogCommands.cpp).
    void addShortkeys();
    void rangeDecrease_ShortKey();
    void rangeIncrease_ShortKey();
    // The reset pulse after a lost link came back.
    void onResetCycle();
    // Locks (or unlocks) the "disabledsave" controls while a recording runs.
    void disableForSaving(bool disableFlag);
    void disableForSaving();
    // Writes the selector's value and every protocol parameter, one per line.
    // False (and logged) when the file could not be written.
    bool saveTrial(QString path);
    // False, with the tab unchanged, when the file does not fit the tab.
    bool loadTrial(QString path);
    // Ask for the file first.
    void saveTrial();
    void loadTrial();
    void onDefaultBtnClick();
    void onClearBtnClick();

private:
    // Building.
    void buildGroup(GroupConfig *group, QVBoxLayout *tabLayout, QWidget *page);
    void buildTrialRow(ValueGroupConfig *group, QVBoxLayout *parameterColumn, int *constantRows);
    // The tag operations a component's switch runs, by the kind of its group (ConfigDialogTags.cpp).
    enum class SwitchKind { Check, Button };
    void runTagOperations(SwitchKind kind, GroupConfig *group, QWidget *control, int component);
    void setUpPicturePopup();
    void setUpLock(QPushButton *lock);
    void showLockPicture(bool open);
    void checkConfiguration();

    // The protocol the selector shows: 0 without a selector, -1 (logged) outside the table.
    int shownProtocol() const;
    // Selector to protocol k, then apply (the protocol shortcuts).
    void protocolShortkey(int k);
    void stepHoldingVoltage(double delta);
    void runInsertionPulse();
    void constantControlStep(GcfConstantItem_t *tag, bool checked);
    void refuseProtocol();
    bool trialTabDisabled() const;
    // Checks the range choice at `to` and applies, unless it is locked.
    void stepRange(int from, int to);

    ConfigDialogModel *model;
    Config *configuration = nullptr;
    ConfigDialogController *controller = nullptr;
    TrialManager *trialManager = nullptr;

    QTabWidget *tabWidget = nullptr;
    ButtonWithImage *pictureButton = nullptr;
    QDialog *picturePopup = nullptr;
    QLabel *pictureLabel = nullptr;
    QLabel *errorLabel = nullptr;
    QWidget *trialTab = nullptr;
    QMap<QString, QPushButton *> trialButtons;

    QList<QWidget *> disabledWhileSaving;
    CustomProtocolEditor *customProtocolManager = nullptr;
    QVector<ValueSignAbsWidget *> customProtocolWidgets;
    QList<QAbstractButton *> rangeChoices;
    QList<RadioWidget *> samplingRateChoices;
    bool rangePrimed = false;
    bool ratePrimed = false;
    CurrentRange_t currentRange;

    QList<ValueWidget *> protocolParameters;
    ValueWidget *protocolSelector = nullptr;
    ValueWidget *holdingVoltage = nullptr;
    QPushButton *holdingVoltageLock = nullptr;
    QPixmap lockOpen;
    QPixmap lockClosed;

    bool insertionPulse = false;
    QAbstractButton *resetControl = nullptr;
    QString trialTabDisabledReason = QStringLiteral("Unknown reason");
    QMap<QString, GcfConstantItem_t *> constantControls;
    QMap<QString, ValueWidget *> constantParameters;

    // One refusal box at a time: applies can arrive while one is open.
    bool refusalShown = false;
};
