#pragma once

#include "analysis/files/ProjectEntityModel.h"
#include "analysis/files/projects/ProjectEntityView.h"

#include <QObject>
#include <QString>

class Project;

// One opened recording inside a project: a model (the section loader) and a
// view (the recording view). Owns neither; a placeholder view of its own
// stands in until setView().
class ProjectEntity : public QObject
{
    Q_OBJECT

public:
    ProjectEntity(Project *project, QString name);
    ~ProjectEntity() override;

    Project *getProject() const { return project; }
    QString getName() const { return name; }
    void setName(const QString &value) { name = value; }
    void setModel(ProjectEntityModel *value) { model = value; }
    ProjectEntityModel *getModel() const { return model; }
    void setView(ProjectEntityView *value);
    ProjectEntityView *getView() const { return view; }

signals:
    void onSelection(ProjectEntity *entity);

public slots:
    void onSelectionView(ProjectEntityView *view);

private:
    Project *project;
    QString name;
    ProjectEntityView *view = nullptr;
    ProjectEntityView *placeholder = nullptr; // owned, while it is the view
    ProjectEntityModel *model = nullptr;
};
