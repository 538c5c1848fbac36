/*
 * Fills the box from its generated form, freezes its size and lets the OK button accept it.
 */
#include "app/CAboutDlg.h"

#include "ui_CAboutDlg.h"

#include <QIcon>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::CAboutDlg>()) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());
    m_ui->iconLabel->setPixmap(QIcon(QStringLiteral(":/icons/qelvo.svg")).pixmap(48, 48));
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Defaulted here because unique_ptr needs the complete Ui::CAboutDlg.
CAboutDlg::~CAboutDlg() = default;
