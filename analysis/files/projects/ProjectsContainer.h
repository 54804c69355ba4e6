#pragma once

#include "analysis/files/projects/Project.h"

#include <QObject>
#include <QVector>

// The opened projects of the program: one instance, made on first use and
// kept until the program ends. Owns none of its projects.
class ProjectsContainer : public QObject
{
    Q_OBJECT

public:
    static ProjectsContainer *getInstance();

    // Lists the project and selects it.
    void addProject(Project *project);
    // The index must lie within the list.
    Project *getProject(int index) const { return projects.at(index); }
    QVector<Project *> getAllProjects() const { return projects; }
    int size() const { return projects.size(); }
    Project *getSelectedProject() const { return selectedProject; }

signals:
    void updateTreeView();

public slots:
    void setSelectedProject(Project *value);

private:
    ProjectsContainer() = default;

    QVector<Project *> projects;
    Project *selectedProject = nullptr;
};
