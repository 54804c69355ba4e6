// The projects of the opened recordings: selection travels from a focused
// view up to the container, and the tree shows projects and entities. As in
// the program, what the one container lists lives until the end.
#include "analysis/files/projects/Project.h"
#include "analysis/files/projects/ProjectEntity.h"
#include "analysis/files/projects/ProjectEntityView.h"
#include "analysis/files/projects/ProjectTreeWidget.h"
#include "analysis/files/projects/ProjectsContainer.h"

#include <QFocusEvent>
#include <QSignalSpy>
#include <QtTest>

// Tests how selection moves through the projects code: a view's selectedView reaches its entity's
// onSelection, a view gaining focus selects its project in the container, and a double-click in
// the tree shows and focuses an entity's view. The container is one instance shared by all three
// tests, so projects added in one test stay for the next, and each test counts from what was
// already there. In these tests each addEntity and each addProject call adds one updateTreeView
// signal.
class TestProjects : public QObject
{
    Q_OBJECT

private slots:
    void entityViews()
    {
        Project project("p");
        ProjectEntity entity(&project, "default");
        QCOMPARE(entity.getName(), QString("default"));
        QVERIFY(entity.getView()); // a placeholder of its own
        // The placeholder is not deleted when it is closed.
        QVERIFY(!entity.getView()->testAttribute(Qt::WA_DeleteOnClose));
        QSignalSpy selected(&entity, &ProjectEntity::onSelection);
        ProjectEntityView first, second;
        // setView wires the view's selectedView to the entity's onSelection, and setting another
        // view drops the old wiring, as the second setView below shows.
        entity.setView(&first);
        QCOMPARE(entity.getView(), &first);
        emit first.selectedView(&first);
        QCOMPARE(selected.count(), 1);
        entity.setView(&second);
        emit first.selectedView(&first); // no longer connected
        emit second.selectedView(&second);
        // The two counted signals are the first view's emit before the switch and the second
        // view's emit after it; the old view's second emit adds nothing.
        QCOMPARE(selected.count(), 2);
        entity.setName("other");
        QCOMPARE(entity.getName(), QString("other"));
    }

    // A view that gains the focus selects its entity, its project and, in the container, the project.
    void focusSelects()
    {
        ProjectsContainer *container = ProjectsContainer::getInstance();
        QCOMPARE(container, ProjectsContainer::getInstance());
        auto *a = new Project("a");
        auto *b = new Project("b");
        auto *ea = new ProjectEntity(a, "default");
        auto *eb = new ProjectEntity(b, "default");
        auto *va = new ProjectEntityView;
        va->setWindowTitle("view a");
        ea->setView(va);
        eb->setView(new ProjectEntityView);
        QSignalSpy tree(container, &ProjectsContainer::updateTreeView);
        a->addEntity(ea);
        QCOMPARE(tree.count(), 1);
        QCOMPARE(a->getSelectedEntity(), ea);
        b->addEntity(eb);
        // The container may already hold projects from earlier tests, so positions are counted
        // from this size.
        const int before = container->size();
        container->addProject(a);
        container->addProject(b);
        // There is one signal for each of the two addEntity calls and one for each of the two
        // addProject calls.
        QCOMPARE(tree.count(), 4);
        QCOMPARE(container->size(), before + 2);
        QCOMPARE(container->getProject(before), a);
        QCOMPARE(container->getAllProjects().last(), b);
        // The project added last becomes the selected one.
        QCOMPARE(container->getSelectedProject(), b);

        QSignalSpy contentView(a, &Project::selectedContentView);
        QFocusEvent focus(QEvent::FocusIn);
        // A focus-in on the view makes project a emit selectedContentView with that view and moves
        // the container's selection from b to a.
        QApplication::sendEvent(va, &focus);
        QCOMPARE(contentView.count(), 1);
        QCOMPARE(contentView.first().at(0).value<ProjectEntityView *>(), va);
        QCOMPARE(container->getSelectedProject(), a);

        a->onSaveSlidersPosition(1.5, 2.5);
        QCOMPARE(a->getCursorsPosition(), qMakePair(1.5, 2.5));
        // Cursor positions are kept per project, so b, which was never set, stays at zero.
        QCOMPARE(b->getCursorsPosition(), qMakePair(0.0, 0.0));
    }

    void tree()
    {
        ProjectsContainer *container = ProjectsContainer::getInstance();
        ProjectTreeWidget widget;
        QCOMPARE(widget.headerItem()->text(0), QString("Projects"));
        auto *p = new Project("run1");
        auto *e1 = new ProjectEntity(p, "default");
        auto *e2 = new ProjectEntity(p, "filtered");
        auto *v1 = new ProjectEntityView;
        auto *v2 = new ProjectEntityView;
        e1->setView(v1);
        e2->setView(v2);
        p->addEntity(e1);
        p->addEntity(e2);
        container->addProject(p);
        // The new project is the last top-level item, after any projects left by earlier tests.
        QTreeWidgetItem *top = widget.topLevelItem(widget.topLevelItemCount() - 1);
        QCOMPARE(top->text(0), QString("run1"));
        // Project rows hold -1 under Qt::UserRole, and a double-click on such a row is ignored
        // below.
        QCOMPARE(top->data(0, Qt::UserRole).toInt(), -1);
        QCOMPARE(top->childCount(), 2);
        QCOMPARE(top->child(1)->text(0), QString("filtered"));

        emit widget.itemDoubleClicked(top, 0); // a project: nothing
        QVERIFY(!v1->isVisible() && !v2->isVisible());
        emit widget.itemDoubleClicked(top->child(1), 0);
        QVERIFY(v2->isVisible());
        QVERIFY(!v1->isVisible());
        // The focus may arrive only after pending events are processed, so the check retries.
        QTRY_VERIFY(v2->hasFocus());
        QCOMPARE(p->getSelectedEntity(), e2);
        QCOMPARE(container->getSelectedProject(), p);
        v2->close(); // only hidden
        QVERIFY(v2->isHidden());
    }
};

QTEST_MAIN(TestProjects)
#include "tst_projects.moc"
