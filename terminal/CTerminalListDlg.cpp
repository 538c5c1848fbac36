#include "CTerminalListDlg.h"

#include "KvDevice.h"

CTerminalListDlg::CTerminalListDlg(qelvo::KvDevice& device, QWidget* parent) : QWidget(parent), m_device(device)
{
    setObjectName(QStringLiteral("CTerminalListDlg"));
}

void CTerminalListDlg::initialise() { m_initialised = true; }
