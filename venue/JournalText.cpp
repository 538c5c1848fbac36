/*
 * Maps each journal action code to a label, looked up in the installed translations at every call,
 * so the text follows the language in use at that moment.
 */
#include "venue/JournalText.h"

#include "device/api/KvService.h"

#include <QCoreApplication>

namespace qelvo::venue {

// The Chinese literals are the lookup keys in the "JournalModel" context and are shown as they
// stand when no translation is found; rewording one loses its translation. The names in an undo's
// description come from actionName in JournalUndo.cpp, under another context, and do not follow
// changes made here.
QString journalActionText(int action) {
    switch (action) {
    case KV_JOURNAL_BS_WRITE:
        return QCoreApplication::translate("JournalModel", "基站设置");
    case KV_JOURNAL_TERMINAL_WRITE:
        return QCoreApplication::translate("JournalModel", "终端设置");
    case KV_JOURNAL_PHONEBOOK_ADD:
        return QCoreApplication::translate("JournalModel", "通讯录添加");
    case KV_JOURNAL_PHONEBOOK_EDIT:
        return QCoreApplication::translate("JournalModel", "通讯录修改");
    case KV_JOURNAL_PHONEBOOK_DELETE:
        return QCoreApplication::translate("JournalModel", "通讯录删除");
    case KV_JOURNAL_PHONEBOOK_DELETE_ALL:
        return QCoreApplication::translate("JournalModel", "通讯录全部删除");
    case KV_JOURNAL_PHONEBOOK_AUTO_ADD:
        return QCoreApplication::translate("JournalModel", "通讯录自动添加");
    case KV_JOURNAL_PHONEBOOK_IMPORT:
        return QCoreApplication::translate("JournalModel", "通讯录导入");
    case KV_JOURNAL_DOWNLOAD:
        return QCoreApplication::translate("JournalModel", "通讯录下载");
    case KV_JOURNAL_DEVICE_STATE:
        return QCoreApplication::translate("JournalModel", "设备状态");
    case KV_JOURNAL_BATCH:
        return QCoreApplication::translate("JournalModel", "批量设置");
    case KV_JOURNAL_PHONEBOOK_UNDO:
        return QCoreApplication::translate("JournalModel", "通讯录撤销");
    case KV_JOURNAL_VENUE_MOVE:
        return QCoreApplication::translate("JournalModel", "更换信道/通讯密码");
    // A code without a case keeps its number in the label, so its entries can still be told apart.
    default:
        return QCoreApplication::translate("JournalModel", "操作 %1").arg(action);
    }
}

} // namespace qelvo::venue
