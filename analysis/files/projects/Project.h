#pragma once

#include "analysis/files/projects/ProjectEntity.h"
#include "analysis/files/projects/ProjectEntityView.h"

#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

// An opened recording's project: its entities (views of it) and the cursor
// positions last saved. Owns none of its entities.
class Project : public QObject
{
    Q_OBJECT

public:
    explicit Project(QString name);

    QString getName() const { return name; }
    void setName(const QString &value) { name = value; }
    // Selects the entity, lists it and tells the container's tree.
    void addEntity(ProjectEntity *entity);
    QVector<ProjectEntity *> getEntities() const { return entities; }
    ProjectEntity *getSelectedEntity() const { return selectedEntity; }
    QPair<double, double> getCursorsPosition() const { return {firstCursor, secondCursor}; }

signals:
    void selectedContentView(ProjectEntityView *view);
    void selectedProject(Project *project);

public slots:
    void setSelectedEntity(ProjectEntity *pe);
    void onSaveSlidersPosition(double fc, double sc);

private:
    QString name;
    QVector<ProjectEntity *> entities;
    ProjectEntity *selectedEntity = nullptr;
    double firstCursor = 0;
    double secondCursor = 0;
};
