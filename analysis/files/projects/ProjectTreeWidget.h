#pragma once

#include <QTreeWidget>
#include <QVector>

class ProjectEntity;

// The projects and their entities as a tree, rebuilt whenever the container
// changes; double-clicking an entity shows its view and focuses it.
class ProjectTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit ProjectTreeWidget(QWidget *parent = nullptr);

public slots:
    void onUpdateTreeViewRequest();
    void itemDoubleClick(QTreeWidgetItem *item, int column);

private:
    QVector<ProjectEntity *> entities; // indexed by the number each item keeps
};
