/*
 * Declares a small dialog whose generated form stays an incomplete type for includers.
 */
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class CAboutDlg;
}

/** The about box. */
class CAboutDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

private:
    std::unique_ptr<Ui::CAboutDlg> m_ui;
};
