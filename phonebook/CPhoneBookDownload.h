#pragma once

#include "venue/DownloadSequence.h"

#include <QDialog>

#include <memory>

class QKeyEvent;

namespace qelvo {
class TextListModel;
} // namespace qelvo
namespace Ui {
class CPhoneBookDownload;
}

/**
 * "通讯录下载": downloads the phone book into the online handsets as soon as it is shown, then lists
 * every handset that answered, or was online when the run started, with "成功" or "失败". Its "下载"
 * button runs the download again once a run has ended.
 */
class CPhoneBookDownload final : public QDialog {
    Q_OBJECT
public:
    explicit CPhoneBookDownload(qelvo::DownloadSequence::Needs ports, QWidget* parent = nullptr);
    ~CPhoneBookDownload() override;

    qelvo::DownloadSequence& sequence() const { return *m_sequence; }
    const qelvo::TextListModel& resultModel() const { return *m_results; }

    /** The "下载" press: starts a run, or explains in a "提示" box why the book cannot be downloaded. */
    void startDownload();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showVerdicts();

    std::unique_ptr<Ui::CPhoneBookDownload> m_ui;
    qelvo::DownloadSequence* m_sequence;
    qelvo::TextListModel* m_results;
    bool m_shownOnce = false;
};
