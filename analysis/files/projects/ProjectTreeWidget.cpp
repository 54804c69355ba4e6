/*
 * Rebuilds the tree from the container on each updateTreeView(). Entity pointers go into a list,
 * and each entity row stores its index in that list under Qt::UserRole; project rows store -1. A
 * double-click maps the row back through the list, then shows and focuses the entity's view.
 */
#include "analysis/files/projects/ProjectTreeWidget.h"

#include "analysis/files/projects/Project.h"
#include "analysis/files/projects/ProjectEntity.h"
#include "analysis/files/projects/ProjectEntityView.h"
#include "analysis/files/projects/ProjectsContainer.h"

#include <cstdio>
#include <exception>

ProjectTreeWidget::ProjectTreeWidget(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderLabels({QStringLiteral("Projects")});
    connect(ProjectsContainer::getInstance(), &ProjectsContainer::updateTreeView, this,
            &ProjectTreeWidget::onUpdateTreeViewRequest);
    connect(this, &QTreeWidget::itemDoubleClicked, this, &ProjectTreeWidget::itemDoubleClick);
}

void ProjectTreeWidget::onUpdateTreeViewRequest()
{
    clear();
    // Indices restart at 0 along with the rebuilt rows.
    entities.clear();
    for (Project *project : ProjectsContainer::getInstance()->getAllProjects()) {
        auto *top = new QTreeWidgetItem(this, {project->getName()});
        top->setData(0, Qt::UserRole, -1);
        for (ProjectEntity *entity : project->getEntities()) {
            auto *item = new QTreeWidgetItem(top, {entity->getName()});
            item->setData(0, Qt::UserRole, entities.size());
            entities.append(entity);
        }
    }
}

void ProjectTreeWidget::itemDoubleClick(QTreeWidgetItem *item, int)
{
    try {
        const int index = item ? item->data(0, Qt::UserRole).toInt() : -1;
        // Project rows (-1) and any number outside the list return without effect.
        if (index < 0 || index >= entities.size())
            return;
        ProjectEntityView *view = entities.at(index)->getView();
        if (!view)
            return;
        view->show();
        // When the focus arrives, the view emits selectedView, which the entity and then the
        // project pass on as a selection.
        view->setFocus();
    } catch (const std::exception &e) {
        std::printf("%s\n", e.what());
        std::fflush(stdout);
    }
}
