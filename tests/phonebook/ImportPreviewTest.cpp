/*
 * Checks the dialog that shows what a phone-book import would do before it is done. Each test
 * hands file bytes and a current book to a small fixture, which lets the opening plan choose the
 * encoding and builds the dialog with it. The tests then work the dialog's widgets, found by
 * object name, and compare the table, the summary and the plan. The bytes come from literals, so
 * no file has to exist at the path given.
 */
#include "device/TextRules.h"
#include "phonebook/CImportPreviewDlg.h"
#include "phonebook/TextListModel.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace qelvo;

namespace {

QByteArray gbk(const char* utf8) {
    return text::toDevice(QString::fromUtf8(utf8));
}

struct Preview {
    // The plan and the dialog get the same bytes and book, so the box opens on the encoding
    // guessed for exactly this input.
    explicit Preview(const QByteArray& bytes, std::vector<PhoneBookEntry> current = {})
        : dialog(QStringLiteral("/tmp/in.csv"), bytes, current, openingPlan(bytes, current).encoding) {}

    QComboBox* encodings() { return dialog.findChild<QComboBox*>("encodingBox"); }
    QPushButton* importButton() { return dialog.findChild<QPushButton*>("importButton"); }
    QString summary() { return dialog.findChild<QLabel*>("summaryLabel")->text(); }
    QStringList names() {
        QStringList out;
        for (int row = 0; row < dialog.previewModel().rowCount(); ++row)
            out << dialog.previewModel().text(row, 1);
        return out;
    }

    CImportPreviewDlg dialog;
};

} // namespace

class ImportPreviewTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheGuessAndReadsTheFileAgainInTheOtherEncoding() {
        // UTF-8 with one Latin-1 byte is not UTF-8, so it is guessed GBK: the garbage shows here.
        Preview utf8WithLatin1("5,张三\r\n6,Ren\xE9"
                               "e\r\n");
        QCOMPARE(utf8WithLatin1.dialog.windowTitle(), QStringLiteral("导入预览"));
        QCOMPARE(utf8WithLatin1.encodings()->currentText(), QStringLiteral("GBK"));
        QVERIFY(utf8WithLatin1.encodings()->isEnabled());
        // The UTF-8 bytes E5 BC A0 E4 B8 89 are taken in pairs: E5BC, A0E4 and B889 are three GBK
        // characters.
        QCOMPARE(utf8WithLatin1.names().value(0), QString::fromUtf8("寮犱笁"));
        // Changing the box plans the file anew. Its second line has E9 followed by the letter e,
        // which is no UTF-8 sequence, and that one line refuses the whole file.
        utf8WithLatin1.encodings()->setCurrentText(QStringLiteral("UTF-8"));
        QCOMPARE(utf8WithLatin1.summary(), QString::fromUtf8("无法导入：第 2 行：有不是 UTF-8 编码的字节。"));
        QVERIFY(!utf8WithLatin1.importButton()->isEnabled());
        QVERIFY(utf8WithLatin1.names().isEmpty());

        // 梅路 in GBK is valid UTF-8 too; read as GBK it is stored as the file's bytes.
        Preview gbkLikeUtf8("5,\xC3\xB7\xC2\xB7\r\n", {{5, "old"}});
        QCOMPARE(gbkLikeUtf8.encodings()->currentText(), QStringLiteral("UTF-8"));
        QCOMPARE(gbkLikeUtf8.names(), QStringList{QString::fromUtf8("÷·")});
        gbkLikeUtf8.encodings()->setCurrentText(QStringLiteral("GBK"));
        QCOMPARE(gbkLikeUtf8.names(), QStringList{QString::fromUtf8("梅路")});
        QCOMPARE(gbkLikeUtf8.dialog.previewModel().text(0, 2), QString::fromUtf8("替换"));
        QCOMPARE(gbkLikeUtf8.dialog.plan().rows.at(0).entry.name, QByteArray("\xC3\xB7\xC2\xB7"));
        QVERIFY(gbkLikeUtf8.importButton()->isEnabled());
        gbkLikeUtf8.importButton()->click();
        QCOMPARE(gbkLikeUtf8.dialog.result(), int(QDialog::Accepted));
    }

    void aMarkedFileIsUtf8Only() {
        Preview marked("\xEF\xBB\xBFID,用户名\r\n5,张三\r\n");
        QCOMPARE(marked.encodings()->count(), 1);
        QCOMPARE(marked.encodings()->currentText(), QStringLiteral("UTF-8"));
        QVERIFY(!marked.encodings()->isEnabled());
        // The header line yields no row, so row 0 is ID 5, and its name is held in GBK although
        // the file is UTF-8.
        QCOMPARE(marked.dialog.plan().rows.at(0).entry, (PhoneBookEntry{5, gbk("张三")}));
    }

    void showsTheFirstRowsAndWhatTheImportDoes() {
        QByteArray bytes;
        for (int id = 1; id <= 45; ++id)
            bytes += QByteArray::number(id) + ",n" + QByteArray::number(id) + "\r\n";
        // IDs 1 to 45 meet a book with 1, 2 and 900: 1 has the same name, 2 another one, and 43
        // are new. With 900 kept, the book ends at 45 + 1 = 46 entries.
        Preview big(bytes, {{1, "n1"}, {2, "old"}, {900, "kept"}});
        QCOMPARE(big.dialog.previewModel().rowCount(), CImportPreviewDlg::PreviewRows);
        QCOMPARE(big.dialog.findChild<QLabel*>("rowsLabel")->text(),
                 QString::fromUtf8("文件中共 45 条，新增和替换的在前；前 20 条保存后如下："));
        QCOMPARE(
            big.summary(),
            QString::fromUtf8("将新增 43 条，替换 1 条，1 条不变；通讯录中文件没有的 1 条保留，不删除。\n"
                              "导入后通讯录共 46 条；下载到手持机时最多 40 条。"));
        const QString shot = qEnvironmentVariable("QELVO_SHOT_DIR");
        if (!shot.isEmpty())
            big.dialog.grab().save(shot + "/import-preview.png");
        big.dialog.findChild<QPushButton*>("cancelButton")->click();
        QCOMPARE(big.dialog.result(), int(QDialog::Rejected));
    }

    // What changes the book comes first, a replaced entry beside the name it had; what stays after.
    void changesComeFirstWithTheNameTheyReplace() {
        // ID 1 stands first in the file but changes nothing, so it moves behind 2 and 3.
        Preview file("1,n1\r\n2,new\r\n3,n3\r\n", {{1, "n1"}, {2, "old"}});
        const qelvo::TextListModel& rows = file.dialog.previewModel();
        QCOMPARE(rows.columnCount(), 4);
        QCOMPARE(rows.rowCount(), 3);
        const QStringList expected[] = {
            {"2", "new", "替换", "old"}, {"3", "n3", "新增", ""}, {"1", "n1", "不变", ""}};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column)
                QCOMPARE(rows.text(row, column), expected[row][column]);
    }
};

QTEST_MAIN(ImportPreviewTest)
#include "ImportPreviewTest.moc"
