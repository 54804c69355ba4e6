/*
 * An entity starts with a placeholder view it owns. setView() moves the selection connection to
 * the new view and frees the placeholder once another view replaces it.
 */
#include "analysis/files/projects/ProjectEntity.h"

#include "analysis/files/projects/ProjectEntityView.h"

ProjectEntity::ProjectEntity(Project *p, QString n)
    : project(p), name(std::move(n)), view(new ProjectEntityView), placeholder(view)
{
}

ProjectEntity::~ProjectEntity()
{
    delete placeholder;
}

void ProjectEntity::setView(ProjectEntityView *value)
{
    if (view)
        disconnect(view, &ProjectEntityView::selectedView, this, &ProjectEntity::onSelectionView);
    // Setting the placeholder again keeps it.
    if (placeholder && value != placeholder) {
        delete placeholder;
        placeholder = nullptr;
    }
    view = value;
    if (view)
        connect(view, &ProjectEntityView::selectedView, this, &ProjectEntity::onSelectionView);
}

void ProjectEntity::onSelectionView(ProjectEntityView *)
{
    emit onSelection(this);
}
