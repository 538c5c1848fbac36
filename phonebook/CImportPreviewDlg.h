#pragma once

#include "venue/PhoneBookCsv.h"

#include <QByteArray>
#include <QDialog>

#include <memory>
#include <vector>

namespace Ui {
class CImportPreviewDlg;
}
namespace qelvo {
class TextListModel;
}

/**
 * "导入预览": what a phone-book file will do before anything is stored. Shows the encoding the file
 * is read in (the operator may pick the other one; the file is then read again), the first entries
 * as they will be stored, new and replaced ones first (a replaced one beside the name it had), and
 * how many are new, replaced and unchanged. "导入" accepts, only while
 * the file can be imported; "取消" rejects.
 */
class CImportPreviewDlg final : public QDialog {
    Q_OBJECT
public:
    static constexpr int PreviewRows = 20;

    CImportPreviewDlg(const QString& path, QByteArray bytes, std::vector<qelvo::PhoneBookEntry> current,
                      qelvo::csv::Encoding encoding, QWidget* parent = nullptr);
    ~CImportPreviewDlg() override;

    /** The file as the chosen encoding reads it: what "导入" stores. */
    const qelvo::PhoneBookImportPlan& plan() const { return m_plan; }
    const qelvo::TextListModel& previewModel() const { return *m_model; }

    /** Reads the file again in encoding, as picking it in the window does. */
    void setEncoding(qelvo::csv::Encoding encoding);

private:
    void present(const qelvo::PhoneBookImportPlan& plan);

    std::unique_ptr<Ui::CImportPreviewDlg> m_ui;
    qelvo::TextListModel* m_model;
    QByteArray m_bytes;
    std::vector<qelvo::PhoneBookEntry> m_current;
    std::vector<qelvo::csv::Encoding> m_encodings;
    qelvo::PhoneBookImportPlan m_plan;
};
