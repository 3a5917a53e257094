#include "startup/ime/ime_menu.h"

#include "model/exam/stu_exam_info.h"
#include "model/services/session_state.h"

#include <QAction>
#include <QMenu>

#include <filesystem>

namespace qx {

void QX_Ime_Init(QMenu& pmIme, TQXIme& ime, TSessionState& session, const std::string& appPath) {
    pmIme.clear();
    // The connections of an earlier filling go with their context object.
    delete pmIme.findChild<QObject*>("qx_ime_binding", Qt::FindDirectChildrenOnly);
    auto* binding = new QObject(&pmIme);
    binding->setObjectName("qx_ime_binding");
    const std::string testConfig = appPath + "config/AutoTestConfig.ini";
    const TQXImeTable table =
        std::filesystem::exists(testConfig) ? QX_ReadImeTable(testConfig) : QX_DefaultImeTable();
    TStuExamInfo* stu = session.g_StuExamInfo.get();
    const TImeMenu menu =
        QX_BuildImeMenu(ime, table, stu ? stu->ModuleID : std::string(), stu ? stu->ModuleIDLanguageID : 0);
    if (stu) stu->ModuleIDLanguageID = menu.moduleIDLanguageID;
    QMenu* m = &pmIme;
    TQXIme* manager = &ime;
    for (const TImeMenuItem& item : menu.items) {
        QAction* a = pmIme.addAction(QString::fromStdString(item.caption));
        a->setObjectName(QString::fromStdString(item.objectName));
        a->setCheckable(true);
        a->setChecked(item.checked);
        a->setData(item.tag);
        QObject::connect(a, &QAction::triggered, binding, [m, a, manager] {
            for (QAction* o : m->actions()) o->setChecked(o == a);
            manager->sCurrentImeName = a->text().toStdString();
            // A switch the desktop refuses is logged by the manager; the tick follows the next opening.
            manager->QX_Ime_Switch(a->data().toInt());
        });
    }
    QObject::connect(&pmIme, &QMenu::aboutToShow, binding, [m, manager] {
        const QString current = QString::fromStdString(manager->QX_CurrentInputName());
        for (QAction* a : m->actions()) a->setChecked(a->text() == current);
    });
}

}  // namespace qx
