#include "CBsListDlg.h"

#include "KvDevice.h"

CBsListDlg::CBsListDlg(qelvo::KvDevice& device, QWidget* parent) : QWidget(parent), m_device(device)
{
    setObjectName(QStringLiteral("CBsListDlg"));
}

void CBsListDlg::initialise() { m_initialised = true; }
