#include "analysis/files/projects/ProjectsContainer.h"

#include "analysis/files/projects/Project.h"

ProjectsContainer *ProjectsContainer::getInstance()
{
    // Kept to the very end, with what it lists: the opened recordings live as long as the program.
    static ProjectsContainer *const instance = new ProjectsContainer;
    return instance;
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
