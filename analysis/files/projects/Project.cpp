/*
 * A project keeps pointers to its entities and tracks the selected one. It relays an entity's
 * selection as that entity's view and as itself, and asks for a tree refresh through ProjectsTree.
 */
#include "analysis/files/projects/Project.h"

#include "analysis/files/projects/ProjectEntity.h"
#include "analysis/files/projects/ProjectsTree.h"

Project::Project(QString n) : name(std::move(n))
{
}

void Project::addEntity(ProjectEntity *entity)
{
    // The new entity becomes selected without any signal.
    selectedEntity = entity;
    entities.append(entity);
    connect(entity, &ProjectEntity::onSelection, this, &Project::setSelectedEntity);
    ProjectsTree::refresh();
}

void Project::setSelectedEntity(ProjectEntity *pe)
{
    selectedEntity = pe;
    emit selectedContentView(pe ? pe->getView() : nullptr);
    emit selectedProject(this);
}

void Project::onSaveSlidersPosition(double fc, double sc)
{
    firstCursor = fc;
    secondCursor = sc;
}
