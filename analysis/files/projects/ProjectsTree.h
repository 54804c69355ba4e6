#pragma once

#include <QObject>

// What the project tree listens to on the one project container. A project
// asks for the tree to be shown again through it, without knowing the
// container that lists the projects.
class ProjectsTree : public QObject
{
    Q_OBJECT

public:
    // Emits updateTreeView() on the container; before it exists no tree listens.
    static void refresh();

signals:
    void updateTreeView();

protected:
    ProjectsTree();
    ~ProjectsTree() override;

private:
    static ProjectsTree *container;
};
