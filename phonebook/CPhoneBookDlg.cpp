#include "CPhoneBookDlg.h"

#include "KvDevice.h"

CPhoneBookDlg::CPhoneBookDlg(qelvo::KvDevice& device, QWidget* parent) : QWidget(parent), m_device(device)
{
    setObjectName(QStringLiteral("CPhoneBookDlg"));
}

void CPhoneBookDlg::initialise() { m_initialised = true; }
