#pragma once

#include "analysis/files/projects/Project.h"
#include "analysis/files/projects/ProjectsTree.h"

#include <QVector>

// The opened projects of the program: one instance, made on first use and
// kept until the program ends. Owns none of its projects. Its tree signal,
// updateTreeView(), comes with ProjectsTree.
class ProjectsContainer : public ProjectsTree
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

public slots:
    void setSelectedProject(Project *value);

private:
    ProjectsContainer() = default;

    QVector<Project *> projects;
    Project *selectedProject = nullptr;
};
