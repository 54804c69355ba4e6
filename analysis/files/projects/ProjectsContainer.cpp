#include "analysis/files/projects/ProjectsContainer.h"

#include "analysis/files/projects/Project.h"

ProjectsContainer *ProjectsContainer::getInstance()
{
    static ProjectsContainer instance;
    return &instance;
}

void ProjectsContainer::addProject(Project *project)
{
    projects.append(project);
    selectedProject = project;
    connect(project, &Project::selectedProject, this, &ProjectsContainer::setSelectedProject);
    emit updateTreeView();
}

void ProjectsContainer::setSelectedProject(Project *value)
{
    selectedProject = value;
}
