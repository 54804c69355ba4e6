/*
 * Keeps the most recently constructed tree in a static pointer, cleared when it is destroyed, for
 * refresh() to emit on.
 */
#include "analysis/files/projects/ProjectsTree.h"

ProjectsTree *ProjectsTree::container = nullptr;

ProjectsTree::ProjectsTree()
{
    container = this;
}

ProjectsTree::~ProjectsTree()
{
    if (container == this)
        container = nullptr;
}

void ProjectsTree::refresh()
{
    if (container)
        emit container->updateTreeView();
}
