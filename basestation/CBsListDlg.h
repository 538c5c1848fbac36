#pragma once

#include <QWidget>

namespace qelvo {
class KvDevice;
}

/** A page of the main window (placeholder until the page itself lands). */
class CBsListDlg final : public QWidget {
    Q_OBJECT
public:
    explicit CBsListDlg(qelvo::KvDevice& device, QWidget* parent = nullptr);

    /** One-time start of the page's work, run by the main window after every page exists. */
    void initialise();

    bool isInitialised() const { return m_initialised; }

private:
    qelvo::KvDevice& m_device;
    bool m_initialised = false;
};
